"""HTTPS stand-in of the game's web site for the site link's tests.

site_server.py DIR: makes a certificate in DIR, serves on a free loopback
port and prints "PORT CERT". Every answer under /base/api/ tells what the
request looked like, so the test checks method, path, headers and body:
  echo            200, JSON of the request (query decoded with parse_qsl, also
                  byte for byte in hex)
  missing         404 with a JSON body;  missing-empty  404 without a body
  empty           200 without a body
  big/N           200 with N bytes
  redirect        302 to another host
  slow/MS         200 after MS milliseconds
  trickle/N       200 with N bytes, one a millisecond
"""
import json
import os
import ssl
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
import lifetime  # noqa: E402
import testcert  # noqa: E402


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def echo(self, path, query):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        try:
            parsed = json.loads(body) if body else None
            body_ok = True
        except ValueError:
            parsed, body_ok = None, False
        seen = {
            "method": self.command,
            "path": path,
            "fields": [list(p) for p in urllib.parse.parse_qsl(query, keep_blank_values=True)],
            "rawFields": [[k.encode("latin-1").hex(), v.encode("latin-1").hex()] for k, v in
                          urllib.parse.parse_qsl(query, keep_blank_values=True, encoding="latin-1")],
            "agent": self.headers.get("User-Agent", ""),
            "type": self.headers.get("Content-Type", ""),
            "accept": self.headers.get("Accept", ""),
            "expect": self.headers.get("Expect", ""),
            "bodyOk": body_ok,
            "body": parsed,
        }
        self.answer(200, json.dumps(seen).encode())

    def trickle(self, count):
        self.send_response(200)
        self.send_header("Content-Length", str(count))
        self.end_headers()
        try:
            for _ in range(count):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.001)
        except OSError:
            self.close_connection = True  # the client went away

    def route(self):
        path, _, query = self.path.partition("?")
        if not path.startswith("/base/api/"):
            return self.answer(404)
        name = path[len("/base/api/"):]
        if name == "echo":
            return self.echo(path, query)
        if name == "missing":
            return self.answer(404, b'{"error":"none"}')
        if name == "missing-empty":
            return self.answer(404)
        if name == "empty":
            return self.answer(200)
        if name.startswith("big/"):
            return self.answer(200, b"x" * int(name[4:]))
        if name == "redirect":
            return self.answer(302, b"", [("Location", "https://elsewhere.example/")])
        if name.startswith("trickle/"):
            return self.trickle(int(name[8:]))
        if name.startswith("slow/"):
            time.sleep(int(name[5:]) / 1000)
            return self.answer(200, b'{"slow":true}')
        return self.answer(404)

    do_GET = route
    do_POST = route


def main():
    lifetime.end_with_parent()
    folder = sys.argv[1]
    cert, key = testcert.make(folder)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], cert, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
