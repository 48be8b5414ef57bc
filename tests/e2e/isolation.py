"""Keeping each test's processes to itself: none outlives the test, and the
games of one test are apart from every other copy on the machine."""

import ctypes
import fcntl
import os
import signal
import subprocess
import tempfile
import time

from checks import log


def die_with_parent():
    """Run in each child before exec: killed when the test process dies, so
    a test killed on timeout leaves no Xvfb, game or namespace holder behind."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG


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
                                      preexec_fn=die_with_parent)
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
