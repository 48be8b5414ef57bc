#!/usr/bin/env python3
"""A static file server for the browser build on 127.0.0.1.

Serves FILE.gz in place of FILE, with Content-Encoding: gzip, to a browser
that accepts gzip (scripts/build-web.sh writes the .gz files beside the
others), and .wasm as application/wasm so that the browser compiles it while
it downloads. Every file goes out with an ETag and a Last-Modified, and with
Cache-Control: no-cache: a browser keeps it, and asks each time whether it is
still the same (a 304 with no body when it is). The names stay the same from
build to build, so nothing may be taken as fresh without asking; the page's
service worker is what spares the later visits even that.

    serve_web.py FOLDER [PORT]    (PORT 8000; 0 picks a free one)
"""

import email.utils
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".data": "application/octet-stream",
                             ".js": "text/javascript", ".webmanifest": "application/manifest+json",
                             ".ico": "image/x-icon"})
    quiet = False
    # Called with (path, status, body bytes) for each answer; the tests count
    # what a visit downloads with it.
    record = None

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the redirect to the folder's own URL
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path):
            return super().send_head()  # the 404
        # The .gz goes out as it is to a browser that takes gzip; it is
        # another representation, with its own validator.
        packed = path + ".gz"
        gzip = "gzip" in self.headers.get("Accept-Encoding", "") and os.path.isfile(packed)
        try:
            f = open(packed if gzip else path, "rb")
        except OSError:
            self.send_error(404, "File not found")
            return None
        try:
            status = os.fstat(f.fileno())
            etag = '"%x-%x%s"' % (status.st_mtime_ns, status.st_size, "-gz" if gzip else "")
            if self.not_modified(etag, status.st_mtime):
                f.close()
                self.send_response(304)
                self.send_validators(etag, status.st_mtime)
                self.end_headers()
                self.note(304, 0)
                return None
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            if gzip:
                self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(status.st_size))
            self.send_validators(etag, status.st_mtime)
            self.end_headers()
            self.note(200, status.st_size)
            return f
        except BaseException:
            f.close()
            raise

    def not_modified(self, etag, mtime):
        """A conditional request whose copy is current: If-None-Match decides
        where it is sent, else If-Modified-Since."""
        match = self.headers.get("If-None-Match")
        if match is not None:
            tags = [tag.strip() for tag in match.split(",")]
            return "*" in tags or etag in tags or "W/" + etag in tags
        since = self.headers.get("If-Modified-Since")
        if since is None:
            return False
        try:
            when = email.utils.parsedate_to_datetime(since)
        except (TypeError, ValueError, IndexError, OverflowError):
            return False
        if when is None:
            return False
        return int(mtime) <= when.timestamp()

    def send_validators(self, etag, mtime):
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", self.date_time_string(int(mtime)))
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")

    def note(self, status, size):
        if self.record is not None:
            self.record(self.path, status, size)

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)


def serve(folder, port, quiet=False, record=None):
    """A server for `folder` on 127.0.0.1:port, not yet serving; `record`,
    when given, is called with (path, status, body bytes) for each file
    answered."""
    members = {"quiet": quiet, "record": staticmethod(record) if record else None}
    handler = functools.partial(type("QuietHandler" if quiet else "Handler", (Handler,), members),
                                directory=folder)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


def main():
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
    httpd = serve(folder, port)
    print("Orvenhal: http://127.0.0.1:%d/" % httpd.server_address[1], flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
