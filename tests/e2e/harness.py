"""Drives the real orvenhal program in a virtual X display.

An Xvfb of its own per test (chosen with -displayfd, so parallel tests never
share one), the program started in a scratch folder holding copies of img/
and msc/, input through xdotool (press, hold about 50 ms, release: the game
reads key and button state once a frame, so a press is held across at least
one), and pixels read back with ImageMagick's `import` as PPM.

Only Python's standard library; the X tools are Debian's xvfb, xdotool,
x11-utils and imagemagick.
"""

import ctypes
import ctypes.util
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pngfile  # noqa: E402

SCREEN_W = 640
SCREEN_H = 480
TOLERANCE = 1  # per colour channel, between what is drawn and what is expected


def _die_with_parent():
    """Run in each child before exec: killed when the test process dies, so
    a test killed on timeout leaves no Xvfb, game or namespace holder behind."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG


class Failure(Exception):
    """A check of the program's behaviour failed."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(message):
    print(message, flush=True)


def summarize_cases(count, failed):
    """Logs how many of `count` cases passed, naming the `failed` ones; the exit status."""
    log("%d of %d cases passed%s" % (count - len(failed), count,
                                     "; failed: " + ", ".join(failed) if failed else ""))
    return 1 if failed else 0


def sanitized_binary(binary):
    """True when the program was built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


# ---------------------------------------------------------------------------
# Pictures
# ---------------------------------------------------------------------------

class Picture:
    """RGB pixels, row by row; pixel(x, y) is an (r, g, b) tuple."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb  # bytes, 3 per pixel

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def region(self, x0, y0, x1, y1):
        """Bytes of the rectangle [x0, x1) x [y0, y1), row by row."""
        return b"".join(self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
                        for y in range(y0, y1))

    def is_dark(self, x, y):
        r, g, b = self.pixel(x, y)
        return r <= TOLERANCE and g <= TOLERANCE and b <= TOLERANCE


def parse_ppm(data):
    """A binary PPM (P6, maxval 255) as a Picture."""
    fields = []
    pos = 2
    check(data[:2] == b"P6", "screenshot is not a binary PPM")
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    width, height, maxval = fields
    check(maxval == 255, "screenshot has %d levels per channel" % maxval)
    pos += 1
    return Picture(width, height, data[pos:pos + width * height * 3])


class Sprite:
    """An RGBA picture from a PNG file, as the game draws it over black."""

    def __init__(self, width, height, rgba):
        self.width = width
        self.height = height
        self.rgba = rgba  # bytes, 4 per pixel

    def over_black(self, x, y):
        """(r, g, b, alpha) of the pixel drawn over black."""
        i = (y * self.width + x) * 4
        r, g, b, a = self.rgba[i:i + 4]
        return r * a // 255, g * a // 255, b * a // 255, a

    def cell(self, x0, y0, w, h):
        rows = b"".join(self.rgba[((y0 + y) * self.width + x0) * 4:((y0 + y) * self.width + x0 + w) * 4]
                        for y in range(h))
        return Sprite(w, h, rows)


def read_png(path):
    """Decodes an 8-bit, non-interlaced PNG of any colour type (tools/pngfile.py)."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        width, height, rgba = pngfile.decode(data)
    except ValueError as error:
        raise Failure("%s: %s" % (path, error)) from error
    return Sprite(width, height, rgba)


def sprite_matches(picture, sprite, left, top, min_visible=1, min_fraction=1.0, clear_too=False):
    """True when the opaque pixels of `sprite` drawn with its top-left corner
    at (left, top), as far as they lie on screen, match the picture within the
    tolerance: at least `min_visible` of them lie on screen, and of those at
    least `min_fraction` match (less than 1 lets a target drawn over a part of
    the sprite pass). With `clear_too`, every pixel counts, drawn over black."""
    seen = 0
    matched = 0
    for y in range(sprite.height):
        sy = top + y
        if sy < 0 or sy >= picture.height:
            continue
        for x in range(sprite.width):
            sx = left + x
            if sx < 0 or sx >= picture.width:
                continue
            r, g, b, a = sprite.over_black(x, y)
            if a != 255 and not clear_too:
                continue
            seen += 1
            pr, pg, pb = picture.pixel(sx, sy)
            if abs(pr - r) <= TOLERANCE and abs(pg - g) <= TOLERANCE and abs(pb - b) <= TOLERANCE:
                matched += 1
            elif min_fraction >= 1.0:
                return False
    return seen >= min_visible and matched >= min_fraction * seen


def find_sprite_in_row(picture, sprite, top, lefts, min_fraction=1.0):
    """The lefts, of those given, at which the sprite is drawn with its top at `top`."""
    return [left for left in lefts
            if sprite_matches(picture, sprite, left, top, min_visible=40, min_fraction=min_fraction)]


def ink_box(picture, x0, y0, x1, y1):
    """Bounding box (left, top, right, bottom; inclusive) of the non-black
    pixels in [x0, x1) x [y0, y1), or None."""
    box = None
    for y in range(y0, y1):
        for x in range(x0, x1):
            if not picture.is_dark(x, y):
                if box is None:
                    box = [x, y, x, y]
                else:
                    box[0] = min(box[0], x)
                    box[1] = min(box[1], y)
                    box[2] = max(box[2], x)
                    box[3] = max(box[3], y)
    return box


def all_white(picture, box):
    """True when every non-black pixel in the box is white."""
    for y in range(box[1], box[3] + 1):
        for x in range(box[0], box[2] + 1):
            if not picture.is_dark(x, y):
                if min(picture.pixel(x, y)) < 255 - TOLERANCE:
                    return False
    return True


# Maps each channel byte to 1 when it is brighter than the tolerance allows black.
_BRIGHT = bytes(0 if v <= TOLERANCE else 1 for v in range(256))


def blobs(picture, exclude=()):
    """Connected groups (touching, diagonals included) of non-black pixels, as
    (left, top, right, bottom; inclusive) bounding boxes with their pixel
    counts. Pixels inside any of the `exclude` boxes are ignored."""
    w = picture.width
    bright = picture.rgb.translate(_BRIGHT)
    parent = []

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    runs = []  # (y, x0, x1, id)
    previous = []
    for y in range(picture.height):
        row = bright[y * w * 3:(y + 1) * w * 3]
        current = []
        for match in re.finditer(b"\x01+", row):
            x0 = match.start() // 3
            x1 = (match.end() - 1) // 3
            pieces = [(x0, x1)]
            for ex in exclude:
                if ex[1] <= y <= ex[3]:
                    cut = []
                    for a, b in pieces:
                        if b < ex[0] or a > ex[2]:
                            cut.append((a, b))
                        else:
                            if a < ex[0]:
                                cut.append((a, ex[0] - 1))
                            if b > ex[2]:
                                cut.append((ex[2] + 1, b))
                    pieces = cut
            for a, b in pieces:
                if current and current[-1][1] >= a - 1:  # channels of one pixel split a run
                    merged = current[-1]
                    current[-1] = (merged[0], max(merged[1], b), merged[2])
                    continue
                ident = len(parent)
                parent.append(ident)
                current.append((a, b, ident))
        for a, b, ident in current:
            for pa, pb, pid in previous:
                if pa <= b + 1 and pb >= a - 1:
                    ra, rb = find(ident), find(pid)
                    if ra != rb:
                        parent[ra] = rb
            runs.append((y, a, b, ident))
        previous = current
    boxes = {}
    for y, a, b, ident in runs:
        root = find(ident)
        box = boxes.get(root)
        if box is None:
            boxes[root] = [a, y, b, y, b - a + 1]
        else:
            box[0] = min(box[0], a)
            box[2] = max(box[2], b)
            box[3] = y
            box[4] += b - a + 1
    return [((b[0], b[1], b[2], b[3]), b[4]) for b in boxes.values()]


# ---------------------------------------------------------------------------
# What the game's screens look like
# ---------------------------------------------------------------------------

SCORE_BOX = (0, 0, 80, 17)  # where "Score:N" is drawn (x0, y0, x1, y1), exclusive ends
# The score line with room around it for a whole fragment (7 x 7): the text is
# drawn solid white under everything else, so any other colour here is a
# target or a fragment passing over the digits.
SCORE_SURROUNDS = (0, 0, 128, 25)


def score_covered(picture):
    """True when anything but the white text on black shows around the score."""
    x0, y0, x1, y1 = SCORE_SURROUNDS
    return any(picture.pixel(x, y) not in ((0, 0, 0), (255, 255, 255))
               for y in range(y0, y1) for x in range(x0, x1))


def score_changed(picture, before):
    """True when the score reads differently from `before` (its SCORE_BOX
    region): a target or fragment passing over the score is not a change."""
    return not score_covered(picture) and picture.region(*SCORE_BOX) != before


def clear_score(screenshot, timeout=5):
    """The SCORE_BOX region of the first screenshot (a callable) in which
    nothing passes over the score; after `timeout` seconds, of the last one."""
    deadline = time.monotonic() + timeout
    while True:
        picture = screenshot()
        if not score_covered(picture) or time.monotonic() > deadline:
            return picture.region(*SCORE_BOX)
        time.sleep(0.05)


def title_shown(picture):
    """True when "Please Left-Click" is on its line at y 200 and nothing else
    is drawn under the title picture."""
    box = ink_box(picture, 0, 188, 640, 480)
    return box is not None and 200 <= box[1] and box[3] < 216


def targets(picture, player_box):
    """Centres of the targets on screen: 32 x 32 cells, mostly opaque, away
    from the score and the player (player_box, inclusive)."""
    found = []
    for box, count in blobs(picture, exclude=[(0, 0, 80, 17), player_box]):
        w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
        if count >= 80 and 16 <= w <= 34 and 12 <= h <= 34:
            found.append(((box[0] + box[2]) / 2, (box[1] + box[3]) / 2))
    return found


def player_box(player):
    """Box (inclusive) around the player sprite at its start, (100, 240),
    where targets are not looked for."""
    return (100 - player.width // 2 - 2, 240 - player.height // 2 - 2,
            100 + player.width // 2 + 2, 240 + player.height // 2 + 2)


def safe_from_player(x, y):
    """True when no burst direction from (x, y) passes near the player at
    its start, (100, 240): a hit there cannot end the game."""
    dx, dy = 100 - x, 240 - y
    for vx, vy in ((1, 0), (0, 1), (1, 1), (1, -1), (2, 1), (2, -1), (1, 2), (1, -2)):
        # Distance from the player to the line through (x, y) along (vx, vy).
        distance = abs(dx * vy - dy * vx) / (vx * vx + vy * vy) ** 0.5
        if distance < 30:
            return False
    return True


class Target:
    """A target seen at (x, y) at time `seen` (time.monotonic()), moving at
    (vx, vy) pixels a second."""

    def __init__(self, x, y, vx, vy, seen):
        self.x, self.y, self.vx, self.vy, self.seen = x, y, vx, vy, seen
        self.speed = (vx * vx + vy * vy) ** 0.5

    def where(self, lead):
        """Where it will be `lead` seconds from now."""
        t = time.monotonic() - self.seen + lead
        return self.x + self.vx * t, self.y + self.vy * t


def pick_target(game, player_box, lead=0.3):
    """Watches the targets across two screenshots and picks the slowest one
    that, `lead` seconds from now, will be well inside the screen and safe
    from the player; None when there is none."""
    t1 = time.monotonic()
    a = game.screenshot()
    t1 = (t1 + time.monotonic()) / 2
    time.sleep(0.25)
    t2 = time.monotonic()
    b = game.screenshot()
    t2 = (t2 + time.monotonic()) / 2
    first, second = targets(a, player_box), targets(b, player_box)
    choice = None
    for (x2, y2) in second:
        near = [(abs(x2 - x1) + abs(y2 - y1), x1, y1) for (x1, y1) in first]
        if not near:
            continue
        _, x1, y1 = min(near)
        target = Target(x2, y2, (x2 - x1) / (t2 - t1), (y2 - y1) / (t2 - t1), t2)
        if target.speed > 150:  # slower targets are easier to hit
            continue
        px, py = target.where(lead)
        if not (220 <= px <= 600 and 40 <= py <= 440) or not safe_from_player(px, py):
            continue
        if choice is None or target.speed < choice.speed:
            choice = target
    return choice


def click_on(xserver, window, target, clicks=3):
    """Clicks a few times where the target is about to be. Screenshots give
    its place and speed only roughly, so each click aims afresh, a little
    ahead (the xdotool calls take a while); clicks that miss cost nothing.
    The (x, y) clicked, in order."""
    spots = []
    for _ in range(clicks):
        x, y = target.where(0.06)
        xserver.click(window, int(x), int(y))
        spots.append((int(x), int(y)))
        time.sleep(0.03)  # the button up for a frame or two: each press is fresh
    return spots


def hit_a_target(xserver, game, player_box, before_click=None, timeout=25):
    """Clicks on targets until the score changes (a screenshot in which
    something passes over the score does not count). before_click(), when given,
    runs before each round of clicks and its result is kept for the round that
    hit. Returns (screenshot after the hit, that result, target, spots, tries)."""
    score = clear_score(game.screenshot)
    tries = 0
    give_up = time.monotonic() + timeout
    while time.monotonic() < give_up:
        target = pick_target(game, player_box)
        if target is None:  # none in reach yet
            time.sleep(0.2)
            continue
        tries += 1
        kept = before_click() if before_click else None
        spots = click_on(xserver, game.window, target)
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            shot = game.screenshot()
            if score_changed(shot, score):
                return shot, kept, target, spots, tries
            time.sleep(0.05)
    raise Failure("no click on a target raised the score (%d tries)" % tries)


# ---------------------------------------------------------------------------
# The X server and X helpers
# ---------------------------------------------------------------------------

class Isolation:
    """Keeps the games of one test apart from every other copy on the machine.

    The program refuses to start while another copy holds its abstract Unix
    socket, and abstract sockets are per network namespace: games started by
    parallel tests (or a copy someone is playing) would otherwise turn each
    other away. The games of one test share a namespace of their own, held
    open by a sleeping process and entered with nsenter, so a second copy
    started by the same test still meets the first. Where no namespace can be
    made (not root), tests take turns instead, through a lock file."""

    LOCK_PATH = os.path.join(tempfile.gettempdir(), "orvenhal-e2e.lock")

    def __init__(self):
        self.holder = None
        self.lock = None
        try:
            holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "infinity"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      preexec_fn=_die_with_parent)
        except OSError:
            holder = None
        if holder is not None:
            # unshare execs sleep once the namespace exists; until then the
            # holder's namespace is still the parent's.
            mine = os.readlink("/proc/self/ns/net")
            deadline = time.monotonic() + 5
            while holder.poll() is None and time.monotonic() < deadline:
                try:
                    if os.readlink("/proc/%d/ns/net" % holder.pid) != mine:
                        self.holder = holder
                        return
                except OSError:
                    pass
                time.sleep(0.01)
            holder.kill()
            holder.wait()
        log("no network namespace of its own (not root?): waiting for %s" % self.LOCK_PATH)
        self.lock = open(self.LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)

    def prefix(self):
        """Argument list to put before the program's."""
        if self.holder is None:
            return []
        return ["nsenter", "--target", str(self.holder.pid), "--net", "--"]

    def close(self):
        if self.holder is not None:
            self.holder.kill()
            self.holder.wait()
            self.holder = None
        if self.lock is not None:
            self.lock.close()
            self.lock = None


class _XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def _xlib():
    """libX11 with the signatures the helpers here use."""
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
    return xlib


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
            preexec_fn=_die_with_parent)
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
                                               preexec_fn=_die_with_parent)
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
        each k x k block (a picture scaled k times, read back at its own size).
        Needs a 24-bit TrueColor screen, as Xvfb's here."""
        xlib = _xlib()
        display = xlib.XOpenDisplay(self.display.encode())
        check(display, "cannot open the display %s" % self.display)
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
        xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        display = xlib.XOpenDisplay(self.display.encode())
        check(display, "cannot open the display %s" % self.display)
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


# ---------------------------------------------------------------------------
# The game
# ---------------------------------------------------------------------------

SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                   b"SUMMARY: UndefinedBehaviorSanitizer", b"SUMMARY: AddressSanitizer")


class Game:
    """One run of the program in a scratch folder of its own."""

    def __init__(self, xserver, binary, folder, env=None, name="game", args=(), held=False):
        """held: the program is run with ORVENHAL_HOLD_AFTER_FRAMES, and its
        standard input is a pipe through which go_on lets it go on."""
        self.xserver = xserver
        self.binary = binary
        self.folder = folder
        self.output_path = os.path.join(folder, "%s.out" % name)
        self.output = open(self.output_path, "wb")
        environment = dict(xserver.env)
        environment.update({
            # The software renderer is the quick one in a virtual display.
            "SDL_RENDER_DRIVER": "software",
            "SDL_FRAMEBUFFER_ACCELERATION": "0",
            "SDL_AUDIODRIVER": "dummy",
        })
        # The sanitizer build reports into the output; leaks at exit count.
        environment.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1")
        environment.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lsan.supp")
        environment.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0"
                               % os.path.normpath(suppressions))
        environment.update(env or {})
        self.env = environment
        self.started = time.monotonic()
        # nsenter execs the program: the process is the program itself.
        self.process = subprocess.Popen(xserver.isolation.prefix() + [binary] + list(args), cwd=folder,
                                        env=environment,
                                        stdin=subprocess.PIPE if held else None,
                                        stdout=self.output, stderr=subprocess.STDOUT,
                                        preexec_fn=_die_with_parent)
        self.window = None

    def wait_held(self, frame, timeout=30):
        """Waits until the program says it holds after presented frame `frame`."""
        line = b"holding after frame %d\n" % frame
        deadline = time.monotonic() + timeout
        while line not in self.text_output():
            check(self.process.poll() is None, "the program ended (status %s) before frame %d"
                  % (self.process.returncode, frame))
            check(time.monotonic() < deadline, "the program did not reach frame %d" % frame)
            time.sleep(0.02)

    def go_on(self):
        """Lets a held program go on to its next frames."""
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def wait_window(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(self.process.poll() is None,
                  "the program ended (status %s) before showing a window" % self.process.returncode)
            found = self.xserver.windows_named("Orvenhal")
            # Named before it is mapped: reading back an unmapped window fails.
            if found and "IsViewable" in self.xserver.run("xwininfo", "-id", str(found[0]), check_status=False):
                self.window = found[0]
                return self.window
            time.sleep(0.05)
        raise Failure("no window named Orvenhal within %d s" % timeout)

    def screenshot(self):
        check(self.process.poll() is None, "the program has ended (status %s)" % self.process.returncode)
        return self.xserver.screenshot(self.window)

    def wait_for(self, predicate, what, timeout=15, interval=0.05):
        """Takes screenshots until predicate(picture) is true; returns the picture."""
        deadline = time.monotonic() + timeout
        while True:
            picture = self.screenshot()
            if predicate(picture):
                return picture
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %s" % what)
            time.sleep(interval)

    def alive(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        """The exit status, or a Failure when the program is still running after `timeout` s."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %.1f s" % timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def terminate(self):
        self.process.send_signal(signal.SIGTERM)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def text_output(self):
        self.output.flush()
        with open(self.output_path, "rb") as f:
            return f.read()

    def check_clean(self):
        """No sanitizer report in the program's output."""
        out = self.text_output()
        for mark in SANITIZER_MARKS:
            if mark in out:
                tail = out[out.index(mark):][:4000].decode(errors="replace")
                raise Failure("sanitizer report in the program's output:\n" + tail)


class Program:
    """How a test starts the program under test and asks it to close: here the
    Linux build, run straight and closed as a window manager's close button
    does. The Windows tests start the .exe under Wine instead."""

    def __init__(self, binary, args=()):
        self.binary = binary
        self.args = args

    def start(self, xserver, folder, env=None, name="game"):
        return Game(xserver, self.binary, folder, env=env, name=name, args=self.args)

    def close(self, game):
        game.xserver.close_window(game.window)


class Scratch:
    """A scratch folder with copies of the game's img/ and msc/."""

    def __init__(self, assets_root, prefix="orvenhal-e2e-"):
        self.path = tempfile.mkdtemp(prefix=prefix)
        for folder in ("img", "msc"):
            shutil.copytree(os.path.join(assets_root, folder), os.path.join(self.path, folder))

    def file(self, relative):
        return os.path.join(self.path, relative)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def run_cases(cases, argv=None):
    """Command line of a test script: --binary, --assets, then the case names
    to run (all when none is given; --list prints them)."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--assets")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args(argv)
    if args.list:
        for name in cases:
            print(name)
        return 0
    names = args.names or list(cases)
    failed = 0
    for name in names:
        log("=== %s" % name)
        started = time.monotonic()
        try:
            cases[name](os.path.abspath(args.binary), os.path.abspath(args.assets))
            log("--- passed %s (%.1f s)" % (name, time.monotonic() - started))
        except Failure as failure:
            failed += 1
            log("--- FAILED %s: %s" % (name, failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit("harness.py is a module; run one of the test scripts")
