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
  page reported;
- that row's Watch control opens the run in the canvas: once Watch is
  pressed its recording plays (the title, then the game), with its sound,
  and its download link serves the recording's bytes; "Back to playing"
  gives an ordinary game again; a run of a session's fifth game is watched
  from that game (the program started with --from-game 5, the page naming
  the game and its score) and plays, with its music;
- the Daily button starts the day's challenge from the seed /api/daily
  gives; its finished game is offered for the day's board, and submitted
  it is on /api/daily/top and in the page's list of today."""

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
DAILY_NAME = "毎日"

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


def press(page, ident):
    """A real click (a user's gesture) on the page's element `ident`."""
    box = page.tab.evaluate("(() => { const r = document.getElementById(%r).getBoundingClientRect();"
                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % ident)
    page.tab.mouse("mouseMoved", *box)
    page.tab.mouse("mousePressed", *box)
    page.tab.mouse("mouseReleased", *box)


def wait_js(page, expression, what, timeout=30):
    """The value of `expression` once it is true; while the page is being
    replaced (a navigation), its elements may be missing: asked again."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = page.tab.evaluate("(() => { try { return %s; } catch (e) { return null; } })()" % expression)
        except cdp.ProtocolError:
            value = None
        if value:
            return value
        check(time.monotonic() < deadline, "timed out waiting for %s" % what)
        time.sleep(0.1)


def settle(page, what):
    """Waits for the page's document and styles to be loaded, then finds
    the canvas anew: found before the styles apply, it is somewhere else."""
    wait_js(page, "document.readyState === 'complete' && !!document.getElementById('board')", what)
    page.origin = None
    page.canvas_origin()


def submit_offered(page, name):
    """Submits the offered game under `name`; the page's last message."""
    page.tab.evaluate("document.getElementById('board-name').value = %r" % name)
    page.tab.evaluate("document.getElementById('board-send').click()")
    return wait_js(page, "(() => { const m = document.getElementById('board-message').textContent;"
                         " return /^(On the board|Refused|Not)/.test(m) ? m : null; })()",
                   "a verdict on the page", timeout=60)


def watch(page, board, run_id, game=1, score=None):
    """Watch on the run's row, then Watch pressed: the run plays in the canvas,
    from its game `game` (of score `score`, when given)."""
    link = "document.querySelector('#board-top .board-watch[data-run=\"%d\"]')" % run_id
    wait_js(page, "!!" + link, "run %d's row with a Watch control" % run_id)
    download = page.tab.evaluate(link + ".parentNode.querySelector('.board-download').href")
    status, _, data = board.request("GET", download.split(str(board.port), 1)[1])
    check(status == 200 and data.startswith(h.MAGIC), "the download link gives %d %r" % (status, data[:8]))
    page.tab.evaluate(link + ".click()")
    wait_js(page, "location.search === '?watch=%d&game=%d' && !document.getElementById('board-mode-action').hidden"
            % (run_id, game), "the Watch button of run %d" % run_id)
    settle(page, "the watching page")
    expected = "--replay /watched.orvreplay" + (" --from-game %d" % game if game > 1 else "")
    check(page.tab.evaluate("Module.arguments.join(' ')") == expected,
          "the program is started with %r" % page.tab.evaluate("Module.arguments"))
    told = page.tab.evaluate("document.getElementById('board-mode-text').textContent")
    named = ", game %d" % game + (" (score %d)" % score if score is not None else "")
    check(named in told, "the page says %r of the run's game %d" % (told, game))
    check(page.frames() == 0, "the run played before Watch was pressed")
    press(page, "board-mode-action")
    if game == 1:
        page.wait_for(harness.title_shown, "the watched run's title", timeout=60)
    else:
        # The later games' titles are clicked away within a few frames.
        wait_js(page, "window.orvenhalFrames > 0", "the watched run's first frame", timeout=60)
    # The recording clicks the title away: play begins with nobody clicking.
    page.wait_for(lambda p: not harness.title_shown(p), "the watched run's game", timeout=60)
    shown = page.frames()
    deadline = time.monotonic() + 30
    while page.loud_samples() <= 0:
        check(time.monotonic() < deadline, "the watched run makes no sound")
        time.sleep(0.1)
    log("watched run %d, game %d: its %s, its game after %d frames shown, and its sound (%d loud samples so far)"
        % (run_id, game, "title" if game == 1 else "first frame", shown, page.loud_samples()))
    page.tab.evaluate("document.getElementById('board-back').click()")
    wait_js(page, "location.search === '' && window.Module && Module.arguments[0] === '--record'",
            "the page back to playing")
    settle(page, "the page back to playing")
    page.wait_for(harness.title_shown, "the title back in the game", timeout=60)


def play_daily(page, board):
    """The Daily button, a game from the day's seed, offered for the day's board."""
    page.tab.evaluate("document.getElementById('board-daily').click()")
    wait_js(page, "location.search === '?daily'", "the daily page")
    settle(page, "the daily page")
    page.wait_for(harness.title_shown, "the daily game's title", timeout=60)
    today = board.json("GET", "/api/daily")[1]
    arguments = page.tab.evaluate("Module.arguments")
    check(arguments == ["--record", "/session.orvreplay", "--seed", str(today["seed"])],
          "the daily game started with %r, the day's seed being %d" % (arguments, today["seed"]))
    play_until_the_offer(page)
    offered = page.tab.evaluate("document.getElementById('board-offer-text').textContent")
    check(today["day"] in offered, "the offer %r does not name the day %s" % (offered, today["day"]))
    score = int(offered.split("score ")[1].split(".")[0])
    message = submit_offered(page, DAILY_NAME)
    check(message.startswith("On the board"), "the page says: %r" % message)
    entries = board.json("GET", "/api/daily/top?limit=100&day=" + today["day"])[1]["entries"]
    check([(e["name"], e["score"]) for e in entries] == [(DAILY_NAME, score)],
          "the day's board holds %r for a daily game of score %d" % (entries, score))
    wait_js(page, "Array.from(document.querySelectorAll('#board-daily-top .board-name'))"
                  ".some(e => e.textContent === %r)" % DAILY_NAME, "the daily game in the page's list of today",
            timeout=20)
    log("daily game of %s (seed %d) on the day's board: %s, score %d" % (today["day"], today["seed"], DAILY_NAME,
                                                                          score))


def run(board_program, web_build):
    folder = tempfile.TemporaryDirectory(prefix="orvenhal-page-")
    page_dir = os.path.join(folder.name, "page")
    subprocess.run([os.path.join(h.SOURCE, "board", "web", "assemble.sh"), web_build, page_dir], check=True)
    secret = os.path.join(folder.name, "daily.secret")
    with open(secret, "w") as f:
        f.write(os.urandom(32).hex() + "\n")
    board = front.Stack(board_program, page_dir, ["--sqlite", os.path.join(folder.name, "board.sqlite")],
                        ["--daily-secret-file", secret]).start()
    browser = None
    try:
        short = h.first_frames(h.ten_minutes(), 800)
        for k, name in enumerate((SCRIPT_NAME, JAPANESE_NAME)):
            status, answer = board.submit(h.variant(short, k), name)
            check(status == 202, "the board did not take a run: %r" % (answer,))
            board.finished(answer["id"])
        # A session's fifth game, for watching from it.
        status, fifth = board.json("POST", "/api/runs?name=fifth&game=5",
                                   h.variant(h.first_frames(h.ten_minutes(), 6000), 2),
                                   {"Content-Type": "application/octet-stream"})
        check(status == 202, "the board did not take a fifth game: %r" % (fifth,))
        verified = board.finished(fifth["id"])
        check(verified["state"] == "verified", "the fifth game: %r" % (verified,))

        browser = cdp.Browser()
        url = "http://127.0.0.1:%d/" % board.port
        page = web_test.Page(browser, url, prepare=lambda tab: tab.before_load(WATCH_POLICY))
        settle(page, "the page")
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
        # At once: the recording holds the game's last frame when the offer shows.
        message = submit_offered(page, PLAYER_NAME)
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

        watch(page, board, mine[0]["run"])
        watch(page, board, fifth["id"], game=5, score=verified["games"][0]["score"])
        play_daily(page, board)
        violations = page.tab.evaluate("window.policyViolations")
        check(not violations, "the page broke its Content-Security-Policy: %r" % violations)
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
