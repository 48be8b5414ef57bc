"""An Xvfb of its own for each test, optionally with openbox, and what the
tests do in it through the X tools (xdotool, xwininfo, xprop, ImageMagick's
import)."""

import os
import subprocess
import time

import xlib_calls
from checks import Failure, check
from isolation import Isolation, die_with_parent
from pictures import parse_ppm


class XServer:
    """An Xvfb of its own, on a display number it chose itself, and the
    isolation of the games started in it."""

    def __init__(self, screen=(1024, 768), window_manager=False):
        """screen: the screen's (width, height). window_manager: run openbox,
        which full screen needs (a bare X server leaves a window as it is)."""
        self.isolation = Isolation()
        self.window_manager = None
        try:
            self._start(screen)
            if window_manager:
                self._start_window_manager()
        except BaseException:
            self.close()
            raise

    def _start(self, screen):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % screen, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        check(number.strip().isdigit(), "Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def _start_window_manager(self):
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                               preexec_fn=die_with_parent)
        # Ready once it names itself on the root window (EWMH).
        deadline = time.monotonic() + 20
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self.run("xprop", "-root", check_status=False):
            check(self.window_manager.poll() is None, "openbox ended at start")
            check(time.monotonic() < deadline, "openbox did not start within 20 s")
            time.sleep(0.05)

    def close(self):
        if self.window_manager is not None and self.window_manager.poll() is None:
            self.window_manager.kill()
            self.window_manager.wait()
        if getattr(self, "process", None) is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.isolation.close()

    def run(self, *argv, check_status=True):
        result = subprocess.run(list(argv), env=self.env, capture_output=True, timeout=30)
        if check_status and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def windows_named(self, name):
        out = self.run("xdotool", "search", "--name", "^%s$" % name, check_status=False)
        return [int(w) for w in out.split()]

    def root_window(self):
        for line in self.run("xwininfo", "-root").splitlines():
            if "Window id:" in line:
                return int(line.split()[3], 16)
        raise Failure("no root window")

    def focused_window(self):
        return int(self.run("xdotool", "getwindowfocus").split()[0])

    def focus(self, window):
        self.run("xdotool", "windowfocus", str(window))

    def screenshot(self, window):
        data = subprocess.run(["import", "-display", self.display, "-window", str(window), "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, timeout=30)
        if data.returncode != 0:
            raise Failure("cannot take a screenshot: %s" % data.stderr.decode(errors="replace"))
        return parse_ppm(data.stdout)

    def grab(self, window, box, sample=1):
        """The pixels of box (x, y, width, height) of the window, straight from
        the X server: quicker than screenshot() on a big window. sample k keeps the top-left pixel of
        each k x k block (a picture scaled k times, read back at its own size)."""
        return xlib_calls.get_image(self.display, window, box, sample)


    def window_exists(self, window):
        return subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True,
                              timeout=30).returncode == 0

    def geometry(self, window):
        """(width, height) of the window's client area."""
        info = self.run("xwininfo", "-id", str(window))
        size = {}
        for line in info.splitlines():
            line = line.strip()
            if line.startswith("Width:"):
                size["w"] = int(line.split()[1])
            elif line.startswith("Height:"):
                size["h"] = int(line.split()[1])
        return size["w"], size["h"]

    def placement(self, window):
        """(left, top, width, height) of the window's client area on the screen."""
        info = self.run("xwininfo", "-id", str(window))
        fields = {}
        for line in info.splitlines():
            name, _, value = line.strip().partition(":")
            if name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                fields[name] = int(value)
        return (fields["Absolute upper-left X"], fields["Absolute upper-left Y"], fields["Width"],
                fields["Height"])

    def wait_placement(self, window, predicate, what, timeout=10):
        """Polls the window's placement until predicate(placement) holds; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            placement = self.placement(window)
            if predicate(placement):
                return placement
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %s (the window is at %s)" % (what, placement))
            time.sleep(0.05)

    def key(self, keys):
        """Presses and releases a key or a chord such as "alt+Return"."""
        self.run("xdotool", "key", "--delay", "50", keys)

    def click(self, window, x, y, hold=0.05):
        """Moves the pointer to (x, y) of the window's client area, presses the
        left button, holds it, releases it."""
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        self.run("xdotool", "mousedown", "1")
        time.sleep(hold)
        self.run("xdotool", "mouseup", "1")

    def key_down(self, key):
        self.run("xdotool", "keydown", key)

    def key_up(self, key):
        self.run("xdotool", "keyup", key)

    def close_window(self, window):
        """Asks the window to close, as a window manager's close button does
        (a WM_DELETE_WINDOW client message)."""
        xlib_calls.send_delete_window(self.display, window)
