#!/usr/bin/env python3
"""The page's server (web/serve.py) against a small site of its own.

    python3 serve_test.py SERVE_PY"""
import gzip
import http.client
import importlib.util
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
loader = importlib.util.spec_from_file_location("serve", SERVE)
serve = importlib.util.module_from_spec(loader)
loader.loader.exec_module(serve)


class Site(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        root = self.temporary.name
        self.site = os.path.join(root, "site")
        os.mkdir(self.site)
        outside = os.path.join(root, "outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "secret"), "w") as f:
            f.write("secret")
        self.files = {"index.html": b"<!doctype html>page", "intro.wasm": b"\0asm" + bytes(5000),
                      "intro.js": b"var x = 1;" * 100, "KOLVEN.MOD": bytes(range(256)) * 4}
        for name, body in self.files.items():
            with open(os.path.join(self.site, name), "wb") as f:
                f.write(body)
        # The build's gzip forms, one of them older than its file.
        for name in ("intro.wasm", "intro.js"):
            with open(os.path.join(self.site, name + ".gz"), "wb") as f:
                f.write(gzip.compress(self.files[name]))
        old = time.time() - 100
        os.utime(os.path.join(self.site, "intro.js.gz"), (old, old))
        os.mkdir(os.path.join(self.site, "sub"))
        with open(os.path.join(self.site, "sub", "inner.png"), "wb") as f:
            f.write(b"png")
        os.symlink(outside, os.path.join(self.site, "out"))
        os.symlink(os.path.join(outside, "secret"), os.path.join(self.site, "secret.html"))
        os.symlink(os.path.join(self.site, "sub", "inner.png"), os.path.join(self.site, "link.png"))

        self.saved = (serve.Handler.site, serve.Handler.timeout, serve.MAX_CONNECTIONS)
        serve.Handler.site = os.path.realpath(self.site)
        self.server = serve.Server(("127.0.0.1", 0), serve.Handler)
        self.port = self.server.server_address[1]
        # A short poll, so that shutdown() at each case's end need not wait half a second.
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.02,),
                                       daemon=True)
        self.thread.start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        serve.Handler.site, serve.Handler.timeout, serve.MAX_CONNECTIONS = self.saved
        self.temporary.cleanup()

    def get(self, path, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.putrequest("GET", path, skip_accept_encoding=True)
        for key, value in (headers or {}).items():
            connection.putheader(key, value)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def test_files_and_their_types(self):
        for path, name, content_type in [
                ("/", "index.html", "text/html; charset=utf-8"),
                ("/index.html?x=1", "index.html", "text/html; charset=utf-8"),
                ("/intro.wasm", "intro.wasm", "application/wasm"),
                ("/KOLVEN.MOD", "KOLVEN.MOD", "application/octet-stream"),
                ("/%4BOLVEN.MOD", "KOLVEN.MOD", "application/octet-stream")]:
            with self.subTest(path=path):
                response, body = self.get(path)
                self.assertEqual(response.status, 200)
                self.assertEqual(body, self.files[name])
                self.assertEqual(response.getheader("Content-Type"), content_type)
                self.assertIsNone(response.getheader("Content-Encoding"))
                self.assertEqual(response.getheader("Cache-Control"), "no-cache")

    def test_only_regular_files_inside_the_site(self):
        for path, status in [("/out/secret", 404), ("/secret.html", 404), ("/sub/", 404),
                             ("/sub", 404), ("/missing", 404), ("/link.png", 200),
                             ("/sub/inner.png", 200), ("/%00", 400), ("/index.html%00", 400),
                             ("/../outside/secret", 400), ("/sub/%2e%2e/index.html", 400),
                             ("/%ff", 400), ("/a\\b", 400), ("http://x/index.html", 400)]:
            with self.subTest(path=path):
                response, body = self.get(path)
                self.assertEqual(response.status, status)
                if status != 200:
                    self.assertEqual(body, b"")

    def test_gzip_when_built_and_taken(self):
        response, body = self.get("/intro.wasm", {"Accept-Encoding": "gzip, deflate"})
        self.assertEqual(response.getheader("Content-Encoding"), "gzip")
        self.assertEqual(response.getheader("Content-Type"), "application/wasm")
        self.assertEqual(gzip.decompress(body), self.files["intro.wasm"])
        self.assertIn("Accept-Encoding", response.getheader("Vary"))
        # Not taken by the browser; not made by the build; older than its file.
        for path, headers in [("/intro.wasm", {}), ("/KOLVEN.MOD", {"Accept-Encoding": "gzip"}),
                              ("/intro.js", {"Accept-Encoding": "gzip"})]:
            with self.subTest(path=path, headers=headers):
                response, body = self.get(path, headers)
                self.assertIsNone(response.getheader("Content-Encoding"))
                self.assertEqual(body, self.files[path[1:]])

    def test_revalidation(self):
        response, _ = self.get("/intro.wasm")
        modified = response.getheader("Last-Modified")
        response, body = self.get("/intro.wasm", {"If-Modified-Since": modified})
        self.assertEqual((response.status, body), (304, b""))

    def test_connection_cap_and_idle_timeout(self):
        serve.Handler.timeout = 0.5
        self.server.slots = threading.BoundedSemaphore(4)
        threads = threading.active_count()
        idle = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(12)]
        time.sleep(0.2)
        self.assertLessEqual(threading.active_count() - threads, 4)
        for s in idle:
            s.settimeout(5)
        # Those beyond the cap are closed at once, the others once idle for the timeout.
        start = time.monotonic()
        for s in idle:
            self.assertEqual(s.recv(1), b"")
            s.close()
        self.assertLess(time.monotonic() - start, 4)
        response, body = self.get("/index.html")
        self.assertEqual(body, self.files["index.html"])


class StartUp(unittest.TestCase):
    def run_serve(self, *args):
        return subprocess.run([sys.executable, SERVE, *args], capture_output=True, text=True,
                              timeout=20)

    def test_errors(self):
        with tempfile.TemporaryDirectory() as folder:
            for args, words in [((), "SITE_DIR"),
                                ((os.path.join(folder, "missing"),), "holds no built page"),
                                ((folder,), "holds no built page"),
                                ((folder, "--port", "99999"), "holds no built page")]:
                with self.subTest(args=args):
                    result = self.run_serve(*args)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(words, result.stderr)
                    self.assertNotIn("Traceback", result.stderr)
            open(os.path.join(folder, "index.html"), "w").close()
            result = self.run_serve(folder, "--port", "99999")
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("cannot listen", result.stderr)
            self.assertNotIn("Traceback", result.stderr)

    def test_listens_on_the_loopback_unless_told(self):
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(folder, "index.html"), "w").close()
            process = subprocess.Popen([sys.executable, SERVE, folder, "--port", "0"],
                                       stdout=subprocess.PIPE, text=True)
            try:
                line = process.stdout.readline()
            finally:
                process.terminate()
                process.wait()
                process.stdout.close()
            self.assertRegex(line, r"^INTRO is served on http://127\.0\.0\.1:\d+/ ")


if __name__ == "__main__":
    unittest.main()
