#!/usr/bin/env python3
"""The board's systemd units (board/deploy/) as systemd reads them: each
passes `systemd-analyze verify` without a word of complaint, and its
sandbox rates an overall exposure of 2.0 or less in `systemd-analyze
security` (1.4 when written; 10 is a unit with no sandbox at all). The units
name /usr/local/bin/orvenhal-board, where the README installs it; here it is
the program just built.

    units_test.py BOARD"""

import glob
import os
import subprocess
import sys
import tempfile
import unittest

BOARD = sys.argv[1]
DEPLOY = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "board",
                      "deploy")
UNITS = sorted(glob.glob(os.path.join(DEPLOY, "*.service")))


def installed(folder, unit):
    """`unit` copied into `folder`, naming the built program."""
    with open(unit) as f:
        text = f.read()
    path = os.path.join(folder, os.path.basename(unit))
    with open(path, "w") as f:
        f.write(text.replace("/usr/local/bin/orvenhal-board", BOARD))
    return path


class Units(unittest.TestCase):
    def test_units_verify_and_are_sandboxed(self):
        self.assertEqual([os.path.basename(u) for u in UNITS],
                         ["orvenhal-board-verifier.service", "orvenhal-board.service"])
        with tempfile.TemporaryDirectory(prefix="orvenhal-units-") as folder:
            for unit in UNITS:
                with self.subTest(os.path.basename(unit)):
                    path = installed(folder, unit)
                    done = subprocess.run(["systemd-analyze", "verify", path], capture_output=True, text=True,
                                          timeout=60)
                    self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
                    done = subprocess.run(["systemd-analyze", "security", "--offline=true", "--threshold=20",
                                           "--no-pager", path], capture_output=True, text=True, timeout=60)
                    self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
