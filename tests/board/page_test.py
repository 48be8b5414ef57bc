#!/usr/bin/env python3
"""The board's page in headless Chromium, made from a browser build of the
game with board/web/ hooked in and served as scripts/run-board.sh serves it
(scripts/board-stack.sh: the front, nginx, serving the page and handing
/api/ to orvenhal-board):

    page_test.py BOARD WEB_BUILD

- names submitted as `<script>` and as 16 Japanese characters are shown on
  the board literally, as text, and nothing the page runs breaks its
  Content-Security-Policy (the front's, which allows no inline script or
  style);
- a game played in the page ends with the offer to submit it; submitted
  under a name, it is verified and found on the board with the score the
  page reported."""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "web"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import board_harness as h  # noqa: E402
import cdp  # noqa: E402
import front_harness as front  # noqa: E402
import harness  # noqa: E402
import web_test  # noqa: E402
from harness import check, log  # noqa: E402

SCRIPT_NAME = "<script>"
JAPANESE_NAME = "日本語の名前を十六文字まで書ける"
PLAYER_NAME = "プレイヤー"

# Notes every Content-Security-Policy violation the page meets.
WATCH_POLICY = """
window.policyViolations = [];
document.addEventListener('securitypolicyviolation', function (event) {
  window.policyViolations.push(event.violatedDirective + ' ' + event.blockedURI);
});
"""

BOARD_TEXTS = "Array.from(document.querySelectorAll('#board-top .board-name')).map(e => e.textContent)"


def play_until_the_offer(page, timeout=150):
    """Clicks the targets nearest the chef until a fragment ends the game and
    the page offers to submit it."""
    player = web_test.sprite("my.png")
    box = harness.player_box(player)
    page.click(320, 400)  # the title: play begins
    deadline = time.monotonic() + timeout
    while not page.tab.evaluate("!document.getElementById('board-offer').hidden"):
        check(time.monotonic() < deadline, "no game ended within %d s of clicking targets" % timeout)
        found = harness.targets(page.screenshot(), box)
        if found:
            x, y = min(found, key=lambda t: (t[0] - 100) ** 2 + (t[1] - 240) ** 2)
            page.click(int(x), int(y))
        time.sleep(0.1)


def run(board_program, web_build):
    folder = tempfile.TemporaryDirectory(prefix="orvenhal-page-")
    page_dir = os.path.join(folder.name, "page")
    subprocess.run([os.path.join(h.SOURCE, "board", "web", "assemble.sh"), web_build, page_dir], check=True)
    board = front.Stack(board_program, page_dir, ["--sqlite", os.path.join(folder.name, "board.sqlite")]).start()
    browser = None
    try:
        short = h.first_frames(h.ten_minutes(), 800)
        for k, name in enumerate((SCRIPT_NAME, JAPANESE_NAME)):
            status, answer = board.submit(h.variant(short, k), name)
            check(status == 202, "the board did not take a run: %r" % (answer,))
            board.finished(answer["id"])

        browser = cdp.Browser()
        url = "http://127.0.0.1:%d/" % board.port
        page = web_test.Page(browser, url, prepare=lambda tab: tab.before_load(WATCH_POLICY))
        page.canvas_origin()
        page.wait_for(harness.title_shown, "the title", timeout=60)
        shown = page.tab.evaluate(BOARD_TEXTS)
        check(SCRIPT_NAME in shown and JAPANESE_NAME in shown, "the board shows %r" % (shown,))
        check(page.tab.evaluate("document.querySelectorAll('#board script').length") == 0,
              "a name became markup on the page")
        log("names shown literally: %r" % shown)

        play_until_the_offer(page)
        offered = page.tab.evaluate("document.getElementById('board-offer-text').textContent")
        score = int(offered.split("score ")[1].split(".")[0])
        log("the page offers: %s" % offered)
        page.tab.evaluate("document.getElementById('board-name').value = %r" % PLAYER_NAME)
        # At once: the recording holds the game's last frame when the offer shows.
        page.tab.evaluate("document.getElementById('board-send').click()")
        deadline = time.monotonic() + 60
        while True:
            message = page.tab.evaluate("document.getElementById('board-message').textContent")
            if message.startswith("On the board") or message.startswith("Refused") or message.startswith("Not"):
                break
            check(time.monotonic() < deadline, "no verdict on the page: %r" % message)
            time.sleep(0.1)
        check(message.startswith("On the board"), "the page says: %r" % message)
        entries = board.json("GET", "/api/top?limit=100")[1]["entries"]
        mine = [e for e in entries if e["name"] == PLAYER_NAME]
        check(len(mine) == 1 and mine[0]["score"] == score and mine[0]["game"] == 1,
              "the board holds %r for the game the page reported as score %d" % (mine, score))
        deadline = time.monotonic() + 10
        while PLAYER_NAME not in page.tab.evaluate(BOARD_TEXTS):
            check(time.monotonic() < deadline, "the page's board does not show the game")
            time.sleep(0.1)
        violations = page.tab.evaluate("window.policyViolations")
        check(not violations, "the page broke its Content-Security-Policy: %r" % violations)
        log("played, submitted and found on the board: %s, score %d" % (PLAYER_NAME, score))
    finally:
        if browser is not None:
            browser.close()
        board.cleanup()
        folder.cleanup()


def main():
    try:
        run(*sys.argv[1:3])
    except harness.Failure as failure:
        log("FAIL: %s" % failure)
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
