"""The two things the tests ask of the X server that its command-line tools
do not give quickly: a window's pixels and a polite close. libX11 through
ctypes, so no Python binding is needed."""

import ctypes
import ctypes.util

from checks import check
from pictures import Picture


class _XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def _xlib():
    """libX11 with the signatures used here."""
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    return xlib


def get_image(display_name, window, box, sample=1):
    """The pixels of box (x, y, width, height) of the window as a Picture; see
    XServer.grab. Needs a 24-bit TrueColor screen, as Xvfb's here."""
    xlib = _xlib()
    display = xlib.XOpenDisplay(display_name.encode())
    check(display, "cannot open the display %s" % display_name)
    try:
        image = xlib.XGetImage(display, window, box[0], box[1], box[2], box[3], 0xFFFFFFFF, 2)  # ZPixmap
        check(image, "cannot read the window's pixels")
        fields = ctypes.cast(image, ctypes.POINTER(_XImage)).contents
        check(fields.bits_per_pixel == 32, "the screen has %d bits a pixel" % fields.bits_per_pixel)
        data = ctypes.string_at(fields.data, fields.bytes_per_line * fields.height)
        stride = fields.bytes_per_line
        xlib.XDestroyImage(image)
    finally:
        xlib.XCloseDisplay(display)
    width, height = box[2] // sample, box[3] // sample
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * sample * stride:y * sample * stride + width * sample * 4]
        line = memoryview(rgb)[y * width * 3:(y + 1) * width * 3]
        for channel, offset in enumerate((2, 1, 0)):  # pixels are B, G, R, unused in memory
            line[channel::3] = row[offset::4 * sample]
    return Picture(width, height, bytes(rgb))


def send_delete_window(display_name, window):
    """Sends the window a WM_DELETE_WINDOW client message."""
    xlib = _xlib()

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = xlib.XOpenDisplay(display_name.encode())
    check(display, "cannot open the display %s" % display_name)
    try:
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        check(xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event)) != 0,
              "cannot send the close message")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)
