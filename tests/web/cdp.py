"""A headless Chromium of its own, driven through the DevTools protocol.

Debian's chromium with a new empty profile, no network beyond the page
(background services off), WebGL through SwiftShader. One WebSocket to the
browser (python3-websocket); each tab is a flattened session on it.
"""

import base64
import itertools
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import websocket

CHROMIUM = "/usr/bin/chromium"
FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--enable-unsafe-swiftshader",
    "--disable-quic", "--no-first-run", "--no-default-browser-check",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--disable-default-apps", "--mute-audio",
    "--window-size=800,600", "--remote-debugging-port=0",
]


class ProtocolError(Exception):
    pass


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="orvenhal-chromium-")
        self.process = subprocess.Popen(
            [CHROMIUM, "--user-data-dir=" + self.profile] + FLAGS + ["about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.events = []
        self._ids = itertools.count(1)
        try:
            port_file = os.path.join(self.profile, "DevToolsActivePort")
            deadline = time.monotonic() + 30
            while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise ProtocolError("chromium did not open its DevTools port")
                time.sleep(0.05)
            port, path = open(port_file).read().split("\n")[:2]
            self.socket = websocket.create_connection("ws://127.0.0.1:%s%s" % (port, path),
                                                      timeout=30, suppress_origin=True)
        except BaseException:
            self.close()
            raise

    def send(self, method, session=None, **params):
        """Sends a command and waits for its result; events that arrive meanwhile are kept."""
        ident = next(self._ids)
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == ident:
                if "error" in reply:
                    raise ProtocolError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def new_tab(self, url="about:blank"):
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        session = self.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        return Tab(self, target, session)

    def close(self):
        try:
            if getattr(self, "socket", None):
                self.socket.close()
        finally:
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
            shutil.rmtree(self.profile, ignore_errors=True)


class Tab:
    def __init__(self, browser, target, session):
        self.browser, self.target, self.session = browser, target, session
        self.send("Page.enable")
        self.send("Runtime.enable")

    def send(self, method, **params):
        return self.browser.send(method, session=self.session, **params)

    def evaluate(self, expression):
        """The value of a JavaScript expression (promises awaited)."""
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise ProtocolError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def before_load(self, source):
        """Runs `source` in every document of this tab before the page's scripts."""
        self.send("Page.addScriptToEvaluateOnNewDocument", source=source)

    def navigate(self, url):
        self.send("Page.navigate", url=url)

    def screenshot_png(self, clip):
        """PNG bytes of the (x, y, width, height) box of the page, in CSS pixels."""
        x, y, w, h = clip
        data = self.send("Page.captureScreenshot", format="png",
                         clip={"x": x, "y": y, "width": w, "height": h, "scale": 1})["data"]
        return base64.b64decode(data)

    def mouse(self, kind, x, y, button="left"):
        self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button=button,
                  buttons=1 if kind == "mousePressed" else 0, clickCount=1)

    def key(self, kind, key, code, key_code):
        self.send("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                  windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code)

    def emulate_phone(self, width, height, scale=3, insets=None):
        """Chromium's mobile emulation: a width x height CSS-pixel screen at
        `scale` device pixels per CSS pixel, turned to match, with a touch
        screen (and no mouse or hover). `insets`: the safe area's
        {"top", "right", "bottom", "left"} in CSS pixels (a notch, rounded
        corners), set before the screen changes so the page's resize sees them."""
        landscape = width > height
        if insets is not None:
            self.send("Emulation.setSafeAreaInsetsOverride", insets=insets)
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=scale, mobile=True, screenWidth=width, screenHeight=height,
                  screenOrientation={"type": "landscapePrimary" if landscape else "portraitPrimary",
                                     "angle": 90 if landscape else 0})
        self.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def touch(self, kind, points=()):
        """One touch event; `points` as (id, x, y) in CSS pixels. touchStart
        and touchMove: the fingers down afterwards (one not down before
        presses). touchEnd: the fingers that lift, the others staying down;
        none listed lifts them all."""
        self.send("Input.dispatchTouchEvent", type=kind,
                  touchPoints=[{"id": i, "x": x, "y": y} for i, x, y in points])

    def close(self):
        self.browser.send("Target.closeTarget", targetId=self.target)
