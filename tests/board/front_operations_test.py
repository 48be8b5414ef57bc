#!/usr/bin/env python3
"""The operator's parts of the board through the front (nginx with
board/front/'s configuration, started by scripts/board-stack.sh before the
board on SQLite): /healthz answered to anyone; /metrics and the admin API
only from the machine itself (127.0.0.1), the admin API with its token
passed on; every answer with the security headers exactly once.

    front_operations_test.py BOARD"""

import json
import os
import sys
import tempfile
import unittest

import board_harness as h
import front_harness as f

BOARD = sys.argv[1]
TOKEN = "front-operator-token-9876543210"
SECURITY = ("Content-Security-Policy", "X-Content-Type-Options", "Referrer-Policy", "X-Frame-Options",
            "Cross-Origin-Resource-Policy", "Cache-Control")

state = {}


def setUpModule():
    state["dir"] = tempfile.TemporaryDirectory(prefix="orvenhal-front-ops-")
    token = os.path.join(state["dir"].name, "token")
    with open(token, "w") as out:
        out.write(TOKEN + "\n")
    page = f.stub_page(state["dir"].name)
    state["stack"] = f.Stack(BOARD, page, ["--sqlite", os.path.join(state["dir"].name, "board.sqlite")],
                             ["--admin-token-file", token]).start()


def tearDownModule():
    status = state["stack"].stop()
    state["stack"].cleanup()
    state["dir"].cleanup()
    if status != 0:
        raise AssertionError("the stack ended with status %r on SIGTERM" % status)


class Front(unittest.TestCase):
    def test_who_reaches_health_metrics_and_admin(self):
        stack = state["stack"]
        here, elsewhere = "127.0.0.1", f.source(3)
        auth = {"Authorization": "Bearer " + TOKEN, "Content-Type": "application/json"}
        hide = json.dumps({"name": "nobody", "reason": "test"}).encode()
        for label, method, path, headers, body, source, status, content_type in [
            ("health from anywhere", "GET", "/healthz", {}, None, elsewhere, 200, "application/json"),
            ("metrics here", "GET", "/metrics", {}, None, here, 200, "text/plain; version=0.0.4"),
            ("metrics from elsewhere", "GET", "/metrics", {}, None, elsewhere, 403, "text/html"),
            ("admin here", "GET", "/api/admin/moderation", auth, None, here, 200, "application/json"),
            ("admin here, no token", "GET", "/api/admin/moderation", {}, None, here, 401, "application/json"),
            ("admin from elsewhere", "POST", "/api/admin/hide", auth, hide, elsewhere, 403, "text/html"),
            ("admin hide here", "POST", "/api/admin/hide", auth, hide, here, 200, "application/json"),
        ]:
            with self.subTest(label):
                got, answer_headers, data = stack.request(method, path, body, headers, source_address=source)
                self.assertEqual(got, status, data[:200])
                self.assertTrue(answer_headers["Content-Type"].startswith(content_type), answer_headers["Content-Type"])
                for name in SECURITY:
                    self.assertEqual(len(answer_headers.get_all(name) or []), 1, name)
        _, _, data = stack.request("GET", "/healthz")
        self.assertEqual(json.loads(data)["status"], "ok")

    def test_a_hidden_run_is_gone_through_the_front(self):
        stack = state["stack"]
        status, run = stack.submit(h.first_frames(h.ten_minutes(), 800), "shown", source_address=f.source(4))
        self.assertEqual(status, 202, run)
        stack.finished(run["id"])
        status, answer = stack.json("POST", "/api/admin/hide",
                                    json.dumps({"run": run["id"], "reason": "test"}).encode(),
                                    {"Authorization": "Bearer " + TOKEN, "Content-Type": "application/json"})
        self.assertEqual(status, 200, answer)
        self.assertEqual(stack.request("GET", run["url"] + "/recording", source_address=f.source(4))[0], 410)
        top = stack.json("GET", "/api/top", source_address=f.source(4))[1]
        self.assertNotIn(run["id"], [e["run"] for e in top["entries"]])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
