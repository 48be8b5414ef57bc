#!/usr/bin/env python3
"""What the front (nginx with board/front/'s configuration, started by
scripts/board-stack.sh before the board on SQLite) answers, kind by kind:
the page's files, with their types and their .gz to a browser that takes
gzip; the board's answers passed on; and the front's own refusals, as JSON
where the board words its own (413, 415, 429 with Retry-After). Every answer
carries the security headers exactly once, the front's, whether the board
sent its own or nginx made the answer itself; /api/ answers are never
cached, the page's files asked again.

    front_test.py BOARD"""

import gzip
import json
import os
import sys
import tempfile

import board_harness as h
import front_harness as f

BOARD = sys.argv[1]
LIMIT = 1 << 20  # the board's recording limit, and the front's body limit
POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:; "
          "connect-src 'self'; media-src 'self' blob:; worker-src 'self' blob:; manifest-src 'self'; base-uri 'none'; "
          "form-action 'none'; frame-ancestors 'none'")
SECURITY = {
    "Content-Security-Policy": POLICY,
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "X-Frame-Options": "DENY",
    "Cross-Origin-Resource-Policy": "same-origin",
}


def main():
    folder = tempfile.TemporaryDirectory(prefix="orvenhal-front-test-")
    page = f.stub_page(folder.name)
    stack = f.Stack(BOARD, page, ["--sqlite", os.path.join(folder.name, "board.sqlite")]).start()
    failures = []

    def expect(what, answer, status, content_type, cache, error=None, retry_after=None):
        got_status, headers, body = answer
        problems = []
        if got_status != status:
            problems.append("status %d" % got_status)
        if not (headers.get("Content-Type") or "").startswith(content_type):
            problems.append("Content-Type %r" % headers.get("Content-Type"))
        for name, value in dict(SECURITY, **{"Cache-Control": cache}).items():
            if headers.get_all(name) != [value]:
                problems.append("%s %r" % (name, headers.get_all(name)))
        if error is not None and json.loads(body).get("error") != error:
            problems.append("body %r" % body[:100])
        if headers.get_all("Retry-After") != ([retry_after] if retry_after else None):
            problems.append("Retry-After %r" % headers.get_all("Retry-After"))
        if problems:
            failures.append("%s: %s" % (what, ", ".join(problems)))
        return body

    try:
        with open(os.path.join(page, "page.js"), "rb") as js:
            page_js = js.read()
        status, run = stack.submit(h.first_frames(h.ten_minutes(), 800), source_address=f.source(0))
        if status != 202:
            raise AssertionError("a submission got %d %r" % (status, run))
        html, js = "text/html; charset=utf-8", "text/javascript; charset=utf-8"
        wasm, data = "application/wasm", "application/octet-stream"
        cases = [  # what, method, path, request headers, body, status, type, Cache-Control, error code
            ("the page", "GET", "/", {}, None, 200, html, "no-cache", None),
            ("the page, HEAD", "HEAD", "/index.html", {}, None, 200, html, "no-cache", None),
            ("its script", "GET", "/page.js", {}, None, 200, js, "no-cache", None),
            ("the program", "GET", "/orvenhal.wasm", {}, None, 200, wasm, "no-cache", None),
            ("the data", "GET", "/orvenhal.data", {}, None, 200, data, "no-cache", None),
            ("a missing file", "GET", "/nothing.html", {}, None, 404, "text/html", "no-cache", None),
            ("a NUL in the path", "GET", "/page.js%00.html", {}, None, 400, "text/html", "no-cache", None),
            ("the top scores", "GET", "/api/top", {}, None, 200, "application/json", "no-store", None),
            ("a run", "GET", run["url"], {}, None, 200, "application/json", "no-store", None),
            ("its recording", "GET", run["url"] + "/recording", {}, None, 200, data, "no-store", None),
            ("no such run", "GET", "/api/runs/99999", {}, None, 404, "application/json", "no-store", "not_found"),
            ("a body over 1 MiB", "POST", "/api/runs?name=big", {"Content-Type": "application/octet-stream"},
             bytes(LIMIT + 1), 413, "application/json", "no-store", "too_large"),
            ("a compressed body", "POST", "/api/runs?name=gz",
             {"Content-Type": "application/octet-stream", "Content-Encoding": "gzip"}, gzip.compress(b"x"),
             415, "application/json", "no-store", "bad_encoding"),
        ]
        for what, method, path, headers, body, status, content_type, cache, error in cases:
            expect(what, stack.request(method, path, body, headers, source_address=f.source(1)),
                   status, content_type, cache, error)

        answer = stack.request("GET", "/page.js", headers={"Accept-Encoding": "gzip"}, source_address=f.source(1))
        packed = expect("its script with gzip", answer, 200, js, "no-cache")
        if answer[1].get("Content-Encoding") != "gzip" or gzip.decompress(packed) != page_js:
            failures.append("its script with gzip: %r, not page.js.gz" % answer[1].get("Content-Encoding"))

        # Past an address's allowance: submissions 6 at once, other calls 120.
        for what, method, path, body, retry_after in (
                ("submissions", "POST", "/api/runs?name=many", b"x", "5"),
                ("reads", "GET", "/api/queue", None, "1")):
            for _ in range(200):
                answer = stack.request(method, path, body, {"Content-Type": "application/octet-stream"},
                                       source_address=f.source(2))
                if answer[0] == 429:
                    break
            expect("past the allowance for %s" % what, answer, 429, "application/json", "no-store",
                   "rate_limited", retry_after)
    finally:
        status = stack.stop()
        stack.cleanup()
        folder.cleanup()
    if status != 0:
        failures.append("the stack ended with status %r on SIGTERM" % status)
    for failure in failures:
        print("FAIL: %s" % failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
