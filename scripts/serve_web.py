#!/usr/bin/env python3
"""A static file server for the browser build on 127.0.0.1.

Serves FILE.gz in place of FILE, with Content-Encoding: gzip, to a browser
that accepts gzip (scripts/build-web.sh writes the .gz files beside the
others), and .wasm as application/wasm so that the browser compiles it while
it downloads.

    serve_web.py FOLDER [PORT]    (PORT 8000; 0 picks a free one)
"""

import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".data": "application/octet-stream",
                             ".js": "text/javascript"})
    quiet = False

    def send_head(self):
        path = self.translate_path(self.path)
        packed = path + ".gz"
        accepts = "gzip" in self.headers.get("Accept-Encoding", "")
        if not accepts or os.path.isdir(path) or not os.path.isfile(packed):
            return super().send_head()
        try:
            f = open(packed, "rb")
        except OSError:
            return super().send_head()
        try:
            size = os.fstat(f.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(size))
            self.send_header("Vary", "Accept-Encoding")
            self.end_headers()
            return f
        except BaseException:
            f.close()
            raise

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)


def serve(folder, port, quiet=False):
    """A server for `folder` on 127.0.0.1:port, not yet serving."""
    handler = functools.partial(type("QuietHandler" if quiet else "Handler", (Handler,),
                                     {"quiet": quiet}), directory=folder)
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
