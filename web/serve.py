#!/usr/bin/env python3
"""Serves the built page: on 127.0.0.1 (or --host), port 8000 or a free one when that is
taken (or --port; 0 picks a free one).

    web/serve.py [--host ADDRESS] [--port N] SITE_DIR
Prints the address; Ctrl+C stops it.

It serves as a static host would: only regular files inside the site (no listings, no
symbolic link out of it), the gzip form of a file when the build made one and the browser
takes it, and caching that keeps the files in the browser and asks again whether they
changed."""
import argparse
import email.utils
import http.server
import os
import socket
import sys
import threading
import urllib.parse

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript",
         ".wasm": "application/wasm", ".png": "image/png", ".MOD": "application/octet-stream"}
# At most this many connections at once; one idle this long is closed.
MAX_CONNECTIONS = 64
IDLE_SECONDS = 10


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = IDLE_SECONDS
    site = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer(body=True)

    def do_HEAD(self):
        self.answer(body=False)

    def fail(self, code):
        self.send_response(code)
        self.send_header("Content-Length", "0")
        self.end_headers()

    # The file asked for: its real path inside the site, None when there is none, or "" when
    # the request's path is malformed.
    def resolve(self):
        raw = self.path.split("?", 1)[0].split("#", 1)[0]
        try:
            name = urllib.parse.unquote(raw, errors="strict")
        except UnicodeDecodeError:
            return ""
        if not name.startswith("/") or "\0" in name or "\\" in name:
            return ""
        parts = [p for p in name.split("/") if p]
        if any(p in (".", "..") for p in parts):
            return ""
        if not parts:
            parts = ["index.html"]
        path = os.path.realpath(os.path.join(self.site, *parts))
        if os.path.commonpath([path, self.site]) != self.site or not os.path.isfile(path):
            return None
        return path

    def answer(self, body):
        path = self.resolve()
        if path == "":
            return self.fail(400)
        if path is None:
            return self.fail(404)
        name, extension = os.path.splitext(path)
        content_type = TYPES.get(extension, TYPES.get(extension.lower(), "application/octet-stream"))
        encoding = None
        # The build's gzip form, when it is as new as the file and the browser takes gzip.
        packed = path + ".gz"
        if "gzip" in self.headers.get("Accept-Encoding", "") and os.path.isfile(packed) and \
                os.path.realpath(packed) == packed and \
                os.stat(packed).st_mtime >= os.stat(path).st_mtime:
            path, encoding = packed, "gzip"
        try:
            file = open(path, "rb")
        except OSError:
            return self.fail(404)
        with file:
            status = os.fstat(file.fileno())
            modified = email.utils.formatdate(status.st_mtime, usegmt=True)
            if self.headers.get("If-Modified-Since") == modified:
                self.send_response(304)
                self.send_header("Cache-Control", "no-cache")
                self.send_header("Last-Modified", modified)
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(status.st_size))
            if encoding:
                self.send_header("Content-Encoding", encoding)
            self.send_header("Vary", "Accept-Encoding")
            # Kept by the browser, and asked for again only as far as whether it changed
            # (the build gives new files the same names).
            self.send_header("Cache-Control", "no-cache")
            self.send_header("Last-Modified", modified)
            self.end_headers()
            if body:
                while block := file.read(1 << 16):
                    self.wfile.write(block)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, address, handler):
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)
        super().__init__(address, handler)

    # A connection beyond the cap is closed at once, so that idle ones cannot make a thread
    # each without end.
    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()


def main():
    parser = argparse.ArgumentParser(description="Serves the built INTRO page.")
    parser.add_argument("site", metavar="SITE_DIR", help="the built page (build/web/site)")
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address to listen on (0.0.0.0: every network; default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=None, help="the port (0: a free one)")
    arguments = parser.parse_args()
    site = os.path.realpath(arguments.site)
    if not os.path.isfile(os.path.join(site, "index.html")):
        sys.exit(f"serve.py: {arguments.site!r} holds no built page (index.html); "
                 "build it with: cmake --build build --target web")
    Handler.site = site
    if ":" in arguments.host:
        Server.address_family = socket.AF_INET6
    try:
        if arguments.port is not None:
            server = Server((arguments.host, arguments.port), Handler)
        else:
            try:
                server = Server((arguments.host, 8000), Handler)
            except OSError:
                server = Server((arguments.host, 0), Handler)
    except (OSError, OverflowError) as e:
        sys.exit(f"serve.py: cannot listen on {arguments.host} port {arguments.port}: {e}")
    host = server.server_address[0]
    shown = f"[{host}]" if ":" in host else host
    print(f"INTRO is served on http://{shown}:{server.server_address[1]}/ (Ctrl+C stops)",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
