#!/usr/bin/env python3
"""The packaged program, unpacked into a folder (dpkg-deb -x) but not
installed, in a virtual X display: where it finds its pictures and sounds.

  from_any_folder     started from an empty folder, it shows the title from its
                      installed data folder; a click starts play; closing the
                      window ends it with status 0
  own_img_first       started from a folder holding an img/ of its own, it
                      draws that folder's title picture (the current
                      directory comes first)
  beside_program      the program copied beside img/ and msc/ (the layout of
                      an unpacked zip) and started from an empty folder finds
                      them there

    installed_test.py --binary ROOT/usr/games/orvenhal \
                      --assets ROOT/usr/share/games/orvenhal [case ...]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import window_test  # noqa: E402
from harness import check, log  # noqa: E402

OWN_TITLE_COLOUR = (255, 0, 255)


def title_drawn(picture, title_path):
    title = harness.read_png(title_path)
    return harness.sprite_matches(picture, title, (640 - title.width) // 2, 0, min_visible=100)


def shows_packaged_title(binary, assets, folder, what):
    """Starts the program from `folder`, checks it draws the packaged title
    picture, starts play with a click and closes it."""
    with window_test.Session(binary, assets, folder=folder) as run:
        picture = run.game.wait_for(harness.title_shown, "the title screen")
        check(title_drawn(picture, os.path.join(assets, "img", "title.png")),
              "%s: the title picture is not the packaged one" % what)
        log("%s: the packaged title picture is shown" % what)
        window_test.start_play(run)
        log("%s: a click started play" % what)
        run.xserver.close_window(run.game.window)
        window_test.expect_quick_exit(run.game, "%s: window closed during play" % what)


def from_any_folder(binary, assets):
    folder = tempfile.mkdtemp(prefix="orvenhal-anywhere-")
    try:
        shows_packaged_title(binary, assets, folder, "from an empty folder")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def own_img_first(binary, assets):
    folder = tempfile.mkdtemp(prefix="orvenhal-own-img-")
    try:
        os.mkdir(os.path.join(folder, "img"))
        title = os.path.join(folder, "img", "title.png")
        subprocess.run(["convert", "-size", "600x188", "xc:rgb(%d,%d,%d)" % OWN_TITLE_COLOUR, "PNG32:" + title],
                       check=True)
        with window_test.Session(binary, assets, folder=folder) as run:
            run.game.wait_for(lambda p: p.pixel(320, 90) == OWN_TITLE_COLOUR,
                              "the folder's own title picture")
            log("own img/: the folder's own title picture is shown")
            run.xserver.close_window(run.game.window)
            window_test.expect_quick_exit(run.game, "own img/: window closed on the title")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def beside_program(binary, assets):
    app = tempfile.mkdtemp(prefix="orvenhal-zip-")
    folder = tempfile.mkdtemp(prefix="orvenhal-anywhere-")
    try:
        shutil.copy2(binary, app)
        for data in ("img", "msc"):
            shutil.copytree(os.path.join(assets, data), os.path.join(app, data))
        shows_packaged_title(os.path.join(app, os.path.basename(binary)), assets, folder,
                             "beside the program")
    finally:
        shutil.rmtree(app, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)


CASES = {
    "from_any_folder": from_any_folder,
    "own_img_first": own_img_first,
    "beside_program": beside_program,
}


if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES))
