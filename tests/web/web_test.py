#!/usr/bin/env python3
"""The browser build, served on 127.0.0.1 and played in headless Chromium.

One page of the game in a fresh Chromium profile, checked from screenshots of
its canvas and from a hook on the page's audio output:

  - the title picture and "Please Left-Click" appear (the time from opening
    the page to that first title frame is printed);
  - no sound reaches the output before the first click; a click starts play
    with "Score:0" top left and the player at (100, 240);
  - holding D moves the player right;
  - a click on a target raises the score, and sound samples flow;
  - Chromium finds the page installable (its manifest, icons and service
    worker);
  - a second tab in front hides the page: play freezes there (no frame
    drawn, no sound), and the second tab says in the picture's place that
    the game is open in another tab, and draws nothing;
  - back in front, play goes on;
  - the page shows no touch stick;
  - a tab opened while the game runs in another waits, and starts by itself
    when that one closes; it is a second visit, and downloads nothing but
    validations (304s);
  - with the network cut, the game starts and plays from the service
    worker's copy;
  - a gamepad connected while the page is open (a navigator.getGamepads the
    test answers): the page says once how to get sound, A starts play, the
    right stick shows a cursor at the picture's centre, the left stick held
    right moves the player right, A with the mouse over a target raises the
    score.

Then on phones, with Chromium's mobile emulation (3 device pixels to a CSS
pixel, a touch screen, touches through Input.dispatchTouchEvent):

  - at 844 x 390 (landscape) and 390 x 844 (portrait), with a notch, and
    turned from one to the other, the whole picture is inside the safe area,
    and the stick beside it on the left or under it;
  - no sound before the first touch; a tap pressed and lifted between two
    frames starts play, and the sound;
  - the stick appears where a finger lands beside the picture, and that
    finger dragging to the right moves the player right; while it holds,
    another finger's taps on targets (each lifted with a touchEnd) raise
    the score again and again;
  - the page's button puts the stick on the other side, and the page keeps
    that choice;
  - a double tap and a pinch leave the page unzoomed, a swipe leaves it
    unscrolled.

On an iPhone SE in portrait (375 x 667 CSS pixels, 2 device pixels each) the
picture fills the width; on a tablet in portrait the stick waits low at its
side.

And it prints what a first visit transfers (the page with its style and
script, .js, .wasm and .data, as the server sends them, pre-compressed) and
how long the first visit takes to its first title frame on an emulated
mid-range phone (CPU 4x slower, 10 Mbit/s with 40 ms latency).

    web_test.py build/web
"""

import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import cdp  # noqa: E402
import harness  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import serve_web  # noqa: E402
from harness import check, log  # noqa: E402

ASSETS = os.path.join(HERE, "..", "..")
FILES = ("index.html", "page.css", "page.js", "orvenhal.js", "orvenhal.wasm", "orvenhal.data")
APP_FILES = ("manifest.webmanifest", "sw.js", "favicon.ico", "icon-192.png", "icon-512.png",
             "icon-maskable-512.png")
SECOND_TAB_NOTICE = "open in another tab"

# Counts the frames the page draws (each starts by clearing the canvas, with
# WebGL or, without it, in 2D) and the samples it hands to its audio output
# that are not silent (SDL's browser audio fills a ScriptProcessorNode's
# output buffers).
HOOKS = """
(() => {
  window.orvenhalFrames = 0;
  window.orvenhalFirstFrame = null;  // ms after the navigation began
  const frame = () => {
    if (++window.orvenhalFrames === 1) window.orvenhalFirstFrame = performance.now();
  };
  for (const api of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!api) continue;
    const clear = api.prototype.clear;
    api.prototype.clear = function (mask) { frame(); return clear.call(this, mask); };
  }
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    frame();
    return put.apply(this, args);
  };
  // While orvenhalHold is set, timers (the game's waits between frames) wait
  // too: input sent meanwhile reaches the game between the same two frames.
  window.orvenhalHold = false;
  const setTimer = window.setTimeout;
  window.setTimeout = function (callback, delay, ...args) {
    return setTimer(function tick() {
      if (window.orvenhalHold) return setTimer(tick, 1);
      return typeof callback === 'function' ? callback(...args) : undefined;
    }, delay);
  };
  window.orvenhalAudio = {loud: 0, frames: 0};
  const proto = window.ScriptProcessorNode && ScriptProcessorNode.prototype;
  if (!proto) return;
  const property = Object.getOwnPropertyDescriptor(proto, 'onaudioprocess');
  Object.defineProperty(proto, 'onaudioprocess', {
    configurable: true,
    get: property.get,
    set(handler) {
      property.set.call(this, handler && function (event) {
        const result = handler.call(this, event);
        const buffer = event.outputBuffer;
        for (let c = 0; c < buffer.numberOfChannels; ++c) {
          const samples = buffer.getChannelData(c);
          for (let i = 0; i < samples.length; ++i) {
            if (Math.abs(samples[i]) > 1e-4) ++window.orvenhalAudio.loud;
          }
        }
        window.orvenhalAudio.frames += buffer.length;
        return result;
      });
    },
  });
})();
"""


class Server:
    """The build folder served as scripts/serve-web.sh serves it, on
    127.0.0.1, any free port."""

    def __init__(self, folder):
        self._answers = []
        self._lock = threading.Lock()
        self.httpd = serve_web.serve(folder, 0, quiet=True, record=self._record)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def _record(self, path, status, size):
        with self._lock:
            self._answers.append((path, status, size))

    def answers(self):
        """Every (path, status, body bytes) answered so far."""
        with self._lock:
            return list(self._answers)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Page:
    """One tab with the game; screenshots and input in canvas pixels."""

    def __init__(self, browser, url, prepare=None):
        self.tab = browser.new_tab()
        if prepare is not None:
            prepare(self.tab)
        self.tab.before_load(HOOKS)
        self.opened = time.monotonic()
        self.tab.navigate(url)
        self.origin = None

    def canvas_origin(self):
        if self.origin is None:
            deadline = time.monotonic() + 30
            while True:
                # Once page.css is in effect (its dark page): before, the
                # canvas sits where an unstyled page puts it.
                rect = self.tab.evaluate(
                    "(() => { const c = document.getElementById('canvas');"
                    " if (!c || getComputedStyle(document.body).backgroundColor !=="
                    " 'rgb(17, 17, 17)') return null; const r = c.getBoundingClientRect();"
                    " return [r.left, r.top, r.width, r.height]; })()")
                if rect is not None:
                    break
                check(time.monotonic() < deadline, "the page has no canvas")
                time.sleep(0.05)
            check(rect[2:] == [640, 480], "the canvas is %s x %s CSS pixels in an 800 x 600 window"
                  % tuple(rect[2:]))
            self.origin = (rect[0], rect[1])
        return self.origin

    def screenshot(self):
        x, y = self.canvas_origin()
        png = self.tab.screenshot_png((x, y, 640, 480))
        ppm = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                             stdout=subprocess.PIPE, check=True).stdout
        return harness.parse_ppm(ppm)

    def wait_for(self, predicate, what, timeout=30, interval=0.05):
        deadline = time.monotonic() + timeout
        while True:
            picture = self.screenshot()
            if predicate(picture):
                return picture
            check(time.monotonic() < deadline, "timed out waiting for %s" % what)
            time.sleep(interval)

    def click(self, x, y, hold=0.05):
        ox, oy = self.canvas_origin()
        self.tab.mouse("mouseMoved", ox + x, oy + y)
        self.tab.mouse("mousePressed", ox + x, oy + y)
        time.sleep(hold)
        self.tab.mouse("mouseReleased", ox + x, oy + y)

    def status(self):
        return self.tab.evaluate("(document.getElementById('status') || {}).textContent || ''")

    def frames(self):
        return self.tab.evaluate("window.orvenhalFrames")

    def loud_samples(self):
        return self.tab.evaluate("window.orvenhalAudio ? window.orvenhalAudio.loud : -1")

    def shown_text(self, ident):
        """The text of the element `ident` while it is shown, else ''."""
        return self.tab.evaluate(
            "(() => { const e = document.getElementById(%r);"
            " return e && !e.hidden ? e.textContent : ''; })()" % ident)

    def wait_text(self, ident, text, what, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.shown_text(ident):
            check(time.monotonic() < deadline, "%s (%s: %r)" % (what, ident, self.shown_text(ident)))
            time.sleep(0.05)


BOX_JS = """(() => {
  const e = document.getElementById(%r);
  if (!e || getComputedStyle(e).display === 'none') return null;
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? [r.left, r.top, r.width, r.height] : null;
})()"""


class PhonePage(Page):
    """A tab with Chromium's mobile emulation; screenshots of the canvas
    sampled down to the picture's 640 x 480, touches in picture pixels."""

    def __init__(self, browser, url, width, height, prepare=None, scale=3):
        self.tab = browser.new_tab()
        self.tab.emulate_phone(width, height, scale=scale)
        if prepare is not None:
            prepare(self.tab)
        self.tab.before_load(HOOKS)
        self.opened = time.monotonic()
        self.tab.navigate(url)

    def box(self, ident):
        """[left, top, width, height] of an element in CSS pixels; None when not shown."""
        return self.tab.evaluate(BOX_JS % ident)

    def canvas_box(self):
        deadline = time.monotonic() + 30
        while True:
            box = self.box("canvas")
            if box is not None:
                return box
            check(time.monotonic() < deadline, "the page has no canvas")
            time.sleep(0.05)

    def screenshot(self):
        # Captured in device pixels, where the game's own scaling is; each
        # picture pixel is then sampled at its centre.
        png = self.tab.screenshot_png(self.canvas_box())
        ppm = subprocess.run(["convert", "png:-", "-sample", "640x480!", "-depth", "8", "ppm:-"],
                             input=png, stdout=subprocess.PIPE, check=True).stdout
        return harness.parse_ppm(ppm)

    def at(self, x, y):
        """The page point (CSS pixels) over the centre of picture pixel (x, y)."""
        left, top, width, height = self.canvas_box()
        return left + (x + 0.5) * width / 640, top + (y + 0.5) * height / 480

    def tap(self, x, y, held=(), hold=0.03):
        """A finger (id 9) pressed on picture pixel (x, y) for `hold`
        seconds while the fingers `held` ((id, x, y) on the page) stay down,
        then lifted with a touchEnd."""
        px, py = self.at(x, y)
        self.tab.touch("touchStart", list(held) + [(9, px, py)])
        time.sleep(hold)
        self.tab.touch("touchEnd", [(9, px, py)])


# A picture scaled by a fraction is sampled back with grey edges around the
# score's white text, so the score is read as its bright pixels, and it is
# covered when something coloured (a target, a fragment) is near it.
def score_mask(picture):
    x0, y0, x1, y1 = harness.SCORE_BOX
    return bytes(min(picture.pixel(x, y)) > 128 for y in range(y0, y1) for x in range(x0, x1))


def score_covered(picture):
    x0, y0, x1, y1 = harness.SCORE_SURROUNDS
    return any(max(p) - min(p) > 40 for p in (picture.pixel(x, y)
                                               for y in range(y0, y1) for x in range(x0, x1)))


def clear_score_mask(page, timeout=5):
    deadline = time.monotonic() + timeout
    while True:
        picture = page.screenshot()
        if not score_covered(picture) or time.monotonic() > deadline:
            return score_mask(picture)
        time.sleep(0.05)


class Tapper:
    """harness.click_on's view of a phone: a tap with another finger held."""

    def __init__(self, page, held):
        self.page, self.held = page, held

    def click(self, _window, x, y):
        self.page.tap(x, y, held=self.held)


class Clicker:
    """harness.click_on's view of the page: click(window, x, y)."""

    def __init__(self, page):
        self.page = page

    def click(self, _window, x, y):
        self.page.click(x, y, hold=0.03)


def sprite(name):
    return harness.read_png(os.path.join(ASSETS, "img", name))


def click_targets_until(page, player_box, clicker, scored, timeout=60):
    """Clicks on targets through `clicker` until a screenshot is `scored`;
    that screenshot, or None when none was within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        target = harness.pick_target(page, player_box)
        if target is None:
            time.sleep(0.1)
            continue
        harness.click_on(clicker, None, target)
        time.sleep(0.15)
        shot = page.screenshot()
        if scored(shot):
            return shot
    return None


def score_digits_changed(before):
    """A predicate: the score's pixels differ from those in `before`."""
    region = before.region(*harness.SCORE_BOX)
    return lambda p: p.region(*harness.SCORE_BOX) != region


def transfer_size(folder):
    """Bytes a first visit transfers: each file's .gz where there is one."""
    total = 0
    for name in FILES:
        path = os.path.join(folder, name)
        total += os.path.getsize(path + ".gz" if os.path.isfile(path + ".gz") else path)
    return total


def inside(inner, outer, slack=0.5):
    """True when box `inner` lies within box `outer` ([left, top, width, height])."""
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack
            and inner[0] + inner[2] <= outer[0] + outer[2] + slack
            and inner[1] + inner[3] <= outer[1] + outer[3] + slack)


# A phone with a notch: the safe area's insets in CSS pixels, turned with it
# (the notch on the left in landscape).
PHONE_INSETS = {
    "landscape": {"top": 0, "right": 47, "bottom": 21, "left": 47},
    "portrait": {"top": 47, "right": 0, "bottom": 34, "left": 0},
}


def turn_phone(tab, width, height):
    tab.emulate_phone(width, height, insets=PHONE_INSETS["landscape" if width > height else "portrait"])


def check_phone_layout(page, width, height):
    """The whole picture inside the screen, as large as the
    stick leaves room for, and the stick beside it (landscape, on the left)
    or under it (portrait); the title drawn whole."""
    landscape = width > height
    what = "%d x %d" % (width, height)
    deadline = time.monotonic() + 15
    while True:
        # One look at all three: the page lays itself out between two looks.
        viewport, canvas, base = page.tab.evaluate(
            "[[innerWidth, innerHeight], %s, %s]" % (BOX_JS % "canvas", BOX_JS % "base"))
        settled = canvas is not None and viewport == [width, height] and base is not None and (
            canvas[0] >= base[0] + base[2] if landscape else canvas[1] + canvas[3] <= base[1])
        if settled:
            break
        check(time.monotonic() < deadline, "%s: the page does not settle into its phone layout "
              "(viewport %s, canvas %s, stick %s)" % (what, viewport, canvas, base))
        time.sleep(0.1)
    i = PHONE_INSETS["landscape" if landscape else "portrait"]
    safe = [i["left"], i["top"], width - i["left"] - i["right"], height - i["top"] - i["bottom"]]
    check(inside(canvas, safe), "%s: the canvas %s is not inside the safe area %s" % (what, canvas, safe))
    check(inside(base, safe), "%s: the stick %s is not inside the safe area %s" % (what, base, safe))
    check(abs(canvas[2] * 3 - canvas[3] * 4) <= 4, "%s: the canvas %s is not 4:3" % (what, canvas))
    share = canvas[3] / safe[3] if landscape else canvas[2] / safe[2]
    check(share >= 0.8, "%s: the canvas %s uses only %.0f%% of the screen's %s"
          % (what, canvas, share * 100, "height" if landscape else "width"))
    picture = page.wait_for(harness.title_shown, "%s: the title screen" % what)
    title = sprite("title.png")
    check(harness.sprite_matches(picture, title, (640 - title.width) // 2, 0, min_visible=100,
                                 min_fraction=0.9), "%s: the title picture is not drawn whole" % what)
    log("%s: canvas %s, stick %s %s it, title whole" % (
        what, [round(v) for v in canvas], [round(v) for v in base],
        "left of" if landscape else "under"))


def run_phone(browser, server):
    """Play by touch on an emulated phone, turned both ways."""
    page = PhonePage(browser, server.url, 844, 390,
                     prepare=lambda tab: turn_phone(tab, 844, 390))
    page.wait_for(harness.title_shown, "the title screen on a phone", timeout=60)
    check_phone_layout(page, 844, 390)
    # Turned to portrait, back, and to portrait again to play there (at 3
    # device pixels to a CSS pixel the picture fills, scaled by a fraction,
    # both ways).
    for width, height in ((390, 844), (844, 390), (390, 844)):
        turn_phone(page.tab, width, height)
        check_phone_layout(page, width, height)

    check(page.loud_samples() <= 0, "sound reached the output before the first touch")

    # A tap pressed and lifted between two frames (the game held still
    # meanwhile, so no frame can come between) starts play, and the sound.
    page.tab.evaluate("window.orvenhalHold = true")
    frames = page.frames()
    time.sleep(0.1)
    frames = page.frames()
    page.tap(320, 300, hold=0)
    between = page.frames() - frames
    page.tab.evaluate("window.orvenhalHold = false")
    check(between == 0, "%d frames came between the short tap's press and release" % between)
    picture = page.wait_for(
        lambda p: not harness.title_shown(p) and harness.ink_box(p, *harness.SCORE_BOX) is not None,
        "play to begin after a short tap", timeout=15)
    player = sprite("my.png")
    home = 100 - player.width // 2
    row = 240 - player.height // 2
    check(harness.find_sprite_in_row(picture, player, row, range(home - 2, home + 3), min_fraction=0.6),
          "the player is not drawn at (100, 240) after the tap")
    log("a tap pressed and lifted within one frame started play")
    deadline = time.monotonic() + 10
    while page.loud_samples() <= 0:
        check(time.monotonic() < deadline, "no sound reached the output after the first touch")
        time.sleep(0.1)
    log("sound after the first touch: %d loud samples so far" % page.loud_samples())

    # A finger lands beside the picture, off the stick's resting place: the
    # stick comes to it. Dragged from there to the right, the player moves right.
    base = page.box("base")
    cx, cy = base[0] + base[2] / 2 + 30, base[1] + base[3] / 2 - 50
    page.tab.touch("touchStart", [(0, cx, cy)])
    landed = page.box("base")
    check(abs(landed[0] + landed[2] / 2 - cx) <= 1 and abs(landed[1] + landed[3] / 2 - cy) <= 1,
          "the stick %s did not come to the finger at (%d, %d) (it rested at %s)"
          % (landed, cx, cy, base))
    log("the stick came from %s to the finger at (%d, %d)" % ([round(v) for v in base], cx, cy))
    page.tab.touch("touchMove", [(0, cx + 20, cy)])
    page.tab.touch("touchMove", [(0, cx + base[2] * 0.4, cy + 2)])
    moved = page.wait_for(
        lambda p: harness.find_sprite_in_row(p, player, row, range(home + 8, 640), min_fraction=0.6),
        "the player to move right while the stick is held right", timeout=10)
    page.tab.touch("touchMove", [(0, cx, cy)])  # back to the middle, still held
    lefts = harness.find_sprite_in_row(moved, player, row, range(home + 8, 640), min_fraction=0.6)
    log("the stick held right: player centre from x 100 to x %d" % (lefts[0] + player.width // 2))
    player_box = (lefts[0] - 4, row - 4, lefts[0] + player.width + 4, row + player.height + 4)

    # While that finger stays on the stick, another taps targets, each tap
    # lifted with a touchEnd: each later tap counts as well as the first.
    for hit_number in range(1, 4):
        score = clear_score_mask(page)
        hit = click_targets_until(page, player_box, Tapper(page, [(0, cx, cy)]),
                                  lambda shot: not score_covered(shot) and score_mask(shot) != score)
        check(hit is not None, "tap %d on a target raised no score within a minute while a finger "
              "held the stick" % hit_number)
    page.tab.touch("touchEnd")
    check(page.box("base") == base, "the stick did not go back to its place when let go")
    log("with a finger on the stick, another finger's taps on targets raised the score 3 times")

    # A double tap and a pinch do not zoom, a swipe does not scroll; on the
    # status line between the picture and the stick, text where a browser
    # would zoom.
    canvas = page.canvas_box()
    x, y = 195, canvas[1] + canvas[3] + 16
    for _ in range(2):
        page.tab.touch("touchStart", [(1, x, y)])
        page.tab.touch("touchEnd")
        time.sleep(0.08)
    page.tab.send("Input.synthesizePinchGesture", x=x, y=y, scaleFactor=2.5,
                  gestureSourceType="touch")
    page.tab.send("Input.synthesizeScrollGesture", x=x, y=100, yDistance=250,
                  gestureSourceType="touch")
    page.tab.send("Input.synthesizeScrollGesture", x=x, y=300, yDistance=-250, xDistance=-100,
                  gestureSourceType="touch")
    time.sleep(0.3)
    view = page.tab.evaluate("[visualViewport.scale, scrollX, scrollY, visualViewport.offsetLeft,"
                             " visualViewport.offsetTop]")
    check(view == [1, 0, 0, 0, 0], "gestures moved the page: scale, scroll, offset %s" % view)
    log("double tap, pinch and swipes: the page stays unzoomed and unscrolled")

    # The page's button puts the stick on the right; the page keeps it there
    # when opened again, in landscape.
    button = page.box("hand")
    check(button is not None, "the phone page shows no button for the stick's side")
    bx, by = button[0] + button[2] / 2, button[1] + button[3] / 2
    page.tab.touch("touchStart", [(2, bx, by)])
    page.tab.touch("touchEnd")
    deadline = time.monotonic() + 5
    while page.box("base")[0] < 390 / 2:
        check(time.monotonic() < deadline, "the button did not put the stick on the right "
              "(stick %s)" % page.box("base"))
        time.sleep(0.05)
    log("portrait, after the button: stick %s on the right" % [round(v) for v in page.box("base")])
    page.tab.close()
    page = PhonePage(browser, server.url, 844, 390, prepare=lambda tab: turn_phone(tab, 844, 390))
    page.wait_for(harness.title_shown, "the title screen opened again", timeout=30)
    canvas, base = page.tab.evaluate("[%s, %s]" % (BOX_JS % "canvas", BOX_JS % "base"))
    check(base[0] >= canvas[0] + canvas[2], "opened again in landscape, the stick %s is not right "
          "of the canvas %s" % (base, canvas))
    log("opened again in landscape: stick %s right of the canvas %s"
        % ([round(v) for v in base], [round(v) for v in canvas]))
    page.tab.close()


# A gamepad the test holds: navigator.getGamepads answers with it once
# window.orvenhalPad.connect() has announced it, as a browser does for a pad
# plugged in while the page is open. Standard mapping: axes 0 and 1 the left
# stick, button 0 A.
SCRIPTED_PAD = """
(() => {
  const pad = {id: 'Scripted pad (STANDARD GAMEPAD)', index: 0, connected: false,
               mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0],
               buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}))};
  let plugged = false;
  navigator.getGamepads = () => [plugged ? pad : null, null, null, null];
  const changed = () => { pad.timestamp = performance.now(); };
  window.orvenhalPad = {
    connect() {
      plugged = true;
      pad.connected = true;
      changed();
      const event = new Event('gamepadconnected');
      Object.defineProperty(event, 'gamepad', {value: pad});
      window.dispatchEvent(event);
    },
    stick(x, y) { pad.axes[0] = x; pad.axes[1] = y; changed(); },
    button(i, down) {
      pad.buttons[i] = {pressed: down, touched: down, value: down ? 1 : 0};
      changed();
    },
  };
})();
"""


def cursor_at(picture):
    """Where a drawn cursor's horizontal arm is near the picture's centre: a
    white run of 13 pixels with black above and below (but at its middle,
    where the upright arm crosses); None when there is none."""
    def white(p):
        return min(p) >= 230

    def black(p):
        return max(p) <= 30
    for y in range(232, 249):
        for x in range(300, 330):
            if all(white(picture.pixel(x + i, y)) and (i == 6 or (
                    black(picture.pixel(x + i, y - 1)) and black(picture.pixel(x + i, y + 1))))
                   for i in range(13)):
                return (x + 6, y)
    return None


def run_gamepad(browser, server):
    """A pad connected after the page opened: A starts play, the left stick
    moves the player, A over a target raises the score."""
    page = Page(browser, server.url, prepare=lambda tab: tab.before_load(SCRIPTED_PAD))
    page.wait_for(harness.title_shown, "the title screen", timeout=60)
    page.tab.evaluate("orvenhalPad.connect()")
    # No gesture yet: the page says what starts the sound, over the picture.
    page.wait_text("hint", "for sound", "a pad-only player is not told how to get sound")

    def press_a():
        page.tab.evaluate("orvenhalPad.button(0, true)")
        time.sleep(0.05)  # a few frames: pads are read once a frame
        page.tab.evaluate("orvenhalPad.button(0, false)")
        time.sleep(0.03)

    # The pad is seen within a few frames of its arrival: press until play begins.
    player = sprite("my.png")
    home = 100 - player.width // 2
    row = 240 - player.height // 2
    deadline = time.monotonic() + 15
    while True:
        press_a()
        picture = page.screenshot()
        if not harness.title_shown(picture):
            break
        check(time.monotonic() < deadline, "A on the pad does not start play")
    picture = page.wait_for(lambda p: harness.ink_box(p, *harness.SCORE_BOX) is not None,
                            "play to begin after A", timeout=15)
    log("pad: A started play")

    # The right stick barely past its dead zone takes the cursor: drawn at
    # the picture's centre, a white cross on a black outline.
    page.tab.evaluate("orvenhalPad.stick(0, 0)")
    page.tab.evaluate("(() => { const p = navigator.getGamepads()[0];"
                      " p.axes[2] = 0.2; p.timestamp = performance.now(); })()")
    cross = page.wait_for(lambda p: cursor_at(p) is not None,
                          "the pad's cursor drawn near the picture's centre", timeout=10)
    page.tab.evaluate("(() => { const p = navigator.getGamepads()[0];"
                      " p.axes[2] = 0; p.timestamp = performance.now(); })()")
    log("pad: the right stick shows the cursor at %s" % (cursor_at(cross),))

    page.tab.evaluate("orvenhalPad.stick(1, 0)")
    moved = page.wait_for(
        lambda p: harness.find_sprite_in_row(p, player, row, range(home + 8, 640), min_fraction=0.75),
        "the player to move right while the pad's left stick is held right", timeout=30)
    page.tab.evaluate("orvenhalPad.stick(0, 0)")
    lefts = harness.find_sprite_in_row(moved, player, row, range(home + 8, 640), min_fraction=0.75)
    log("pad: left stick held right: player centre from x 100 to x %d"
        % (lefts[0] + player.width // 2))
    player_box = (lefts[0] - 4, row - 4, lefts[0] + player.width + 4, row + player.height + 4)

    class Aimer:
        """Points with the mouse, clicks with A."""

        def click(self, _window, x, y):
            ox, oy = page.canvas_origin()
            page.tab.mouse("mouseMoved", ox + x, oy + y)
            press_a()

    score = harness.clear_score(page.screenshot)
    hit = click_targets_until(page, player_box, Aimer(),
                              lambda shot: harness.score_changed(shot, score))
    check(hit is not None, "no press of A on a target raised the score within a minute")
    log("pad: A over a target raised the score")
    page.tab.close()


def first_visit_on_phone(server):
    """Seconds from opening the page to its first frame, and to the title
    seen, in a fresh browser on an emulated mid-range phone."""
    def slow_down(tab):
        tab.send("Network.enable")
        tab.send("Network.emulateNetworkConditions", offline=False, latency=40,
                 downloadThroughput=10e6 / 8, uploadThroughput=10e6 / 8)
        tab.send("Emulation.setCPUThrottlingRate", rate=4)

    browser = cdp.Browser()
    try:
        page = PhonePage(browser, server.url, 390, 844, prepare=slow_down)
        page.wait_for(harness.title_shown, "the title screen on a slow phone", timeout=90)
        seen = time.monotonic() - page.opened
        return page.tab.evaluate("window.orvenhalFirstFrame") / 1000, seen
    finally:
        browser.close()


def check_installable(page):
    """Chromium's own verdict: the manifest parses, its icons load, and a
    service worker controls the page."""
    ready = page.tab.evaluate(
        "Promise.race([navigator.serviceWorker.ready.then(() => true),"
        " new Promise((answer) => setTimeout(() => answer(false), 30000))])")
    check(ready, "no service worker became active within 30 s")
    manifest = page.tab.send("Page.getAppManifest")
    check(not manifest.get("errors"), "the manifest has errors: %s" % manifest.get("errors"))
    deadline = time.monotonic() + 20
    while True:
        errors = page.tab.send("Page.getInstallabilityErrors")["installabilityErrors"]
        if not errors:
            break
        check(time.monotonic() < deadline, "Chromium finds the page not installable: %s"
              % ", ".join(e["errorId"] for e in errors))
        time.sleep(0.2)
    log("installable: a manifest, its icons and a service worker (%s)" % manifest.get("url"))


def cover_in_place(page):
    """True when the notice covers the picture's place."""
    canvas, cover = page.tab.evaluate("[%s, %s]" % (BOX_JS % "canvas", BOX_JS % "cover"))
    return canvas is not None and cover is not None and all(
        abs(a - b) <= 1 for a, b in zip(canvas, cover))


def run_later_visits(browser, server, page):
    """With the game running in `page`: another tab waits for it, saying so,
    and starts by itself once `page` closes, having downloaded nothing but
    validations; then a tab with the network cut starts and plays."""
    before = len(server.answers())
    waiting = Page(browser, server.url)
    waiting.wait_text("cover", SECOND_TAB_NOTICE, "the waiting tab does not say the game is open "
                      "in another tab")
    check(cover_in_place(waiting), "the other tab's notice is not in the picture's place")
    check(waiting.frames() == 0, "the waiting tab draws a game")
    page.tab.close()
    closed = time.monotonic()
    waiting.wait_for(harness.title_shown, "the waiting tab to start once the other closed",
                     timeout=30)
    log("the other tab closed: this one started by itself, title %.2f s later"
        % (time.monotonic() - closed))
    check(waiting.shown_text("cover") == "", "the notice stays after the game started")
    answers = server.answers()[before:]
    fetched = [(path, status) for path, status, _ in answers if status != 304]
    check(not fetched, "a second visit downloaded %s" % fetched)
    log("second visit: %d validations (%s), nothing downloaded"
        % (len(answers), ", ".join(sorted({path for path, _, _ in answers})) or "none"))
    waiting.tab.close()

    def offline(tab):
        tab.send("Network.enable")
        tab.send("Network.emulateNetworkConditions", offline=True, latency=0,
                 downloadThroughput=-1, uploadThroughput=-1)

    before = len(server.answers())
    cut = Page(browser, server.url, prepare=offline)
    cut.wait_for(harness.title_shown, "the title screen with the network cut", timeout=30)
    cut.click(320, 400)
    cut.wait_for(
        lambda p: not harness.title_shown(p) and harness.ink_box(p, *harness.SCORE_BOX) is not None,
        "play to begin with the network cut", timeout=15)
    # The browser itself may check the worker's script for an update on the
    # way in, outside the tab's emulated network (a real cut would fail that
    # check quietly): only that validation may reach the server.
    asked = [(path, status) for path, status, _ in server.answers()[before:]
             if (path, status) != ("/sw.js", 304)]
    check(asked == [], "the page reached the server with the network cut: %s" % asked)
    log("network cut: the game started and play began, nothing asked of the server")
    cut.tab.close()


def run_small_phone(browser, server):
    """An iPhone SE in portrait: the picture fills the width (two device
    pixels to a CSS pixel, where a whole multiple would leave 27 px each side)."""
    page = PhonePage(browser, server.url, 375, 667, scale=2)
    page.wait_for(harness.title_shown, "the title screen on an iPhone SE", timeout=60)
    canvas = page.canvas_box()
    check(canvas[0] <= 0.5 and canvas[2] >= 374.5, "iPhone SE portrait: the canvas %s does not "
          "fill the width of 375" % canvas)
    picture = page.screenshot()
    title = sprite("title.png")
    # Sampled back from 1.17x, a few picture pixels are caught at their soft edges.
    check(harness.sprite_matches(picture, title, (640 - title.width) // 2, 0, min_visible=100,
                                 min_fraction=0.8), "iPhone SE: the title picture is not drawn whole")
    log("iPhone SE portrait: canvas %s, the title whole" % [round(v) for v in canvas])
    page.tab.close()

    # A tablet in portrait: the stick waits low at the side, where a thumb of
    # a two-handed grip reaches, not in the middle of the space under the
    # picture. (The stick's side is the page's choice, kept from run_phone.)
    page = PhonePage(browser, server.url, 810, 1080, scale=2)
    deadline = time.monotonic() + 15
    while True:
        base, side = page.tab.evaluate("[%s, localStorage.getItem('orvenhal.stickSide')]"
                                       % (BOX_JS % "base"))
        if base is not None:
            break
        check(time.monotonic() < deadline, "the tablet page shows no stick")
        time.sleep(0.05)
    centre = (base[0] + base[2] / 2, base[1] + base[3] / 2)
    beside = centre[0] > 810 - 200 if side == "right" else centre[0] < 200
    check(beside and centre[1] > 1080 - 200, "tablet portrait: the stick %s is not low at the %s "
          "side" % (base, side or "left"))
    log("tablet portrait: the stick %s low at the %s side" % (base, side or "left"))
    page.tab.close()


def run(folder):
    for name in FILES + APP_FILES:
        check(os.path.isfile(os.path.join(folder, name)), "%s/%s is missing" % (folder, name))
    log("first visit: %.2f MB with gzip (%s)" % (transfer_size(folder) / 1e6, ", ".join(FILES)))
    server = Server(folder)
    browser = cdp.Browser()
    try:
        page = Page(browser, server.url)
        picture = page.wait_for(harness.title_shown, "the title screen", timeout=60)
        log("first title frame %.2f s after opening the page (first frame at %.2f s)"
            % (time.monotonic() - page.opened, page.tab.evaluate("window.orvenhalFirstFrame") / 1000))
        title = sprite("title.png")
        left = (640 - title.width) // 2
        check(harness.sprite_matches(picture, title, left, 0, min_visible=100),
              "the title picture is not drawn at (%d, 0)" % left)
        box = harness.ink_box(picture, 0, title.height, 640, 480)
        check(harness.all_white(picture, box) and abs((box[0] + box[2] + 1) / 2 - 320) <= 4,
              "\"Please Left-Click\" is not white and centred: %s" % (box,))
        log("title: picture at (%d, 0), text in %s" % (left, box))
        check_installable(page)

        time.sleep(0.5)
        check(page.loud_samples() <= 0, "sound reached the output before the first click")

        # The first click is the page's first user gesture: it starts play,
        # and the browser lets the audio context run from then on.
        time.sleep(0.2)
        page.click(320, 400)
        picture = page.wait_for(
            lambda p: not harness.title_shown(p) and harness.ink_box(p, *harness.SCORE_BOX) is not None,
            "play to begin after the click", timeout=15)
        player = sprite("my.png")
        home = 100 - player.width // 2
        check(harness.find_sprite_in_row(picture, player, 240 - player.height // 2, [home],
                                         min_fraction=0.75) == [home],
              "the player is not drawn centred at (100, 240)")
        score_zero = picture
        log("play: score drawn at %s, player at (100, 240)" % (harness.ink_box(picture, *harness.SCORE_BOX),))

        # Hold D for about half a second: the player moves right.
        page.tab.key("keyDown", "d", "KeyD", 68)
        time.sleep(0.5)
        page.tab.key("keyUp", "d", "KeyD", 68)
        moved = page.screenshot()
        lefts = harness.find_sprite_in_row(moved, player, 240 - player.height // 2,
                                           range(home + 4, 640), min_fraction=0.75)
        check(lefts, "holding D did not move the player right")
        player_box = (lefts[0] - 4, 240 - player.height // 2 - 4,
                      lefts[0] + player.width + 4, 240 + player.height // 2 + 4)
        log("holding D: player centre from x 100 to x %d" % (lefts[0] + player.width // 2))

        # Click on targets until the score changes.
        hit = click_targets_until(page, player_box, Clicker(page),
                                  score_digits_changed(score_zero))
        check(hit is not None, "no click on a target raised the score within a minute")
        log("a click on a target raised the score")
        deadline = time.monotonic() + 10
        while page.loud_samples() <= 0:
            check(time.monotonic() < deadline, "no sound reached the output after the clicks")
            time.sleep(0.1)
        log("sound: %d loud samples so far" % page.loud_samples())

        # A second tab in front: the first page is hidden and freezes there.
        second = Page(browser, server.url)
        check(page.tab.evaluate("document.visibilityState") == "hidden",
              "the first page is not hidden behind the second tab")
        second.wait_text("cover", SECOND_TAB_NOTICE, "the second tab shows no notice")
        check(cover_in_place(second), "the second tab's notice is not in the picture's place")
        log("second tab: %r" % second.shown_text("cover"))
        check(second.frames() == 0, "the second tab draws a game")
        # A hidden page's timers fire about once a second, so the game may
        # take that long to see it is hidden; then nothing more may happen
        # there for a whole window longer than that.
        window = 1.5
        deadline = time.monotonic() + 10
        before = (page.frames(), page.loud_samples())
        while True:
            time.sleep(window)
            after = (page.frames(), page.loud_samples())
            if after == before:
                break
            check(time.monotonic() < deadline, "play or sound went on in the hidden page "
                  "(frames drawn, loud samples: %s, then %s)" % (before, after))
            before = after
        frames = after[0]
        log("hidden: no frame drawn and no sound for %.1f s" % window)
        second.tab.close()

        # Back in front: play goes on.
        page.tab.send("Page.bringToFront")
        deadline = time.monotonic() + 10
        while page.frames() < frames + 30:
            check(time.monotonic() < deadline, "play did not go on in front again")
            time.sleep(0.1)
        log("in front again: play goes on")
        check(page.tab.evaluate(BOX_JS % "stick") is None, "the desktop page shows a touch stick")
        log("desktop: no touch stick")
        # A touch laptop: the first touch (here beside the canvas) brings the stick.
        page.tab.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        page.tab.touch("touchStart", [(1, 790, 300)])
        page.tab.touch("touchEnd")
        deadline = time.monotonic() + 5
        while True:
            canvas, base = page.tab.evaluate("[%s, %s]" % (BOX_JS % "canvas", BOX_JS % "base"))
            if base is not None and canvas[0] >= base[0] + base[2]:
                break
            check(time.monotonic() < deadline, "a touch does not bring the stick to the desktop "
                  "page (canvas %s, stick %s)" % (canvas, base))
            time.sleep(0.05)
        check(inside(canvas, [0, 0, 800, 600]) and canvas[2:] == [640, 480],
              "after a touch the canvas is %s in an 800 x 600 window" % (canvas,))
        log("desktop touched: stick %s left of the canvas %s" % (base, canvas))
        run_later_visits(browser, server, page)

        run_gamepad(browser, server)
        run_phone(browser, server)
        run_small_phone(browser, server)
    finally:
        browser.close()
    try:
        first, seen = first_visit_on_phone(server)
        log("first visit on a phone (CPU 4x slower, 10 Mbit/s, 40 ms): first frame %.2f s "
            "after opening the page, title seen at %.2f s" % (first, seen))
    finally:
        server.close()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/web"
    try:
        run(folder)
    except harness.Failure as failure:
        log("FAIL: %s" % failure)
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
