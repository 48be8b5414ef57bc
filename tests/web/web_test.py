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
  - a second tab in front hides the page: play freezes there (no frame
    drawn, no sound), and the second tab shows a one-line notice and draws
    nothing;
  - back in front, play goes on.

It also prints what a first visit transfers with gzip (the page, .js, .wasm
and .data).

    web_test.py build/web
"""

import functools
import gzip
import http.server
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
from harness import check, log  # noqa: E402

ASSETS = os.path.join(HERE, "..", "..")
FILES = ("index.html", "orvenhal.js", "orvenhal.wasm", "orvenhal.data")
SECOND_TAB_NOTICE = "already running"

# Counts the frames the page draws (each starts by clearing the canvas, with
# WebGL or, without it, in 2D) and the samples it hands to its audio output
# that are not silent (SDL's browser audio fills a ScriptProcessorNode's
# output buffers).
HOOKS = """
(() => {
  window.orvenhalFrames = 0;
  for (const api of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!api) continue;
    const clear = api.prototype.clear;
    api.prototype.clear = function (mask) { ++window.orvenhalFrames; return clear.call(this, mask); };
  }
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    ++window.orvenhalFrames;
    return put.apply(this, args);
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


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    """A static file server for the build folder on 127.0.0.1, any free port."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Page:
    """One tab with the game; screenshots and input in canvas pixels."""

    def __init__(self, browser, url):
        self.tab = browser.new_tab()
        self.tab.before_load(HOOKS)
        self.opened = time.monotonic()
        self.tab.navigate(url)
        self.origin = None

    def canvas_origin(self):
        if self.origin is None:
            deadline = time.monotonic() + 30
            while True:
                rect = self.tab.evaluate(
                    "(() => { const c = document.getElementById('canvas');"
                    " if (!c) return null; const r = c.getBoundingClientRect();"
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


class Clicker:
    """harness.click_on's view of the page: click(window, x, y)."""

    def __init__(self, page):
        self.page = page

    def click(self, _window, x, y):
        self.page.click(x, y, hold=0.03)


def sprite(name):
    return harness.read_png(os.path.join(ASSETS, "img", name))


def score_digits_changed(before):
    """A predicate: the score's pixels differ from those in `before`."""
    region = before.region(*harness.SCORE_BOX)
    return lambda p: p.region(*harness.SCORE_BOX) != region


def transfer_size(folder):
    total = 0
    for name in FILES:
        with open(os.path.join(folder, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total


def run(folder):
    for name in FILES:
        check(os.path.isfile(os.path.join(folder, name)), "%s/%s is missing" % (folder, name))
    log("first visit: %.2f MB with gzip (%s)" % (transfer_size(folder) / 1e6, ", ".join(FILES)))
    server = Server(folder)
    browser = cdp.Browser()
    try:
        page = Page(browser, server.url)
        picture = page.wait_for(harness.title_shown, "the title screen", timeout=60)
        log("first title frame %.2f s after opening the page" % (time.monotonic() - page.opened))
        title = sprite("title.png")
        left = (640 - title.width) // 2
        check(harness.sprite_matches(picture, title, left, 0, min_visible=100),
              "the title picture is not drawn at (%d, 0)" % left)
        box = harness.ink_box(picture, 0, title.height, 640, 480)
        check(harness.all_white(picture, box) and abs((box[0] + box[2] + 1) / 2 - 320) <= 4,
              "\"Please Left-Click\" is not white and centred: %s" % (box,))
        log("title: picture at (%d, 0), text in %s" % (left, box))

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
        deadline = time.monotonic() + 60
        hit = None
        while hit is None and time.monotonic() < deadline:
            target = harness.pick_target(page, player_box)
            if target is None:
                time.sleep(0.1)
                continue
            harness.click_on(Clicker(page), None, target)
            time.sleep(0.15)
            shot = page.screenshot()
            if score_digits_changed(score_zero)(shot):
                hit = shot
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
        deadline = time.monotonic() + 20
        while SECOND_TAB_NOTICE not in (second.status() or ""):
            check(time.monotonic() < deadline,
                  "the second tab shows no notice (status line: %r)" % second.status())
            time.sleep(0.1)
        log("second tab: %r" % second.status())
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
    finally:
        browser.close()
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
