"""The program under test: one run of it in a scratch folder, watched
through its window and its output, and how a test starts and closes it."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from checks import Failure, check
from isolation import die_with_parent


def sanitized_binary(binary):
    """True when the program was built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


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
                                        preexec_fn=die_with_parent)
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
