"""HTTP backend behind nginx that serves an update site with faults.

fault_backend.py SITE PORTFILE: serves SITE on a free loopback port (written
to PORTFILE). The first path segment names the fault, the rest is the file:
  /<fault>/<name>, fault "key=value;key=value":
  f=cut      send n bytes of the answer, then close
  f=stall    send n bytes, wait t ms, send the rest
  f=endless  200 with an endless body (no length)
  f=flip     flip the byte at file offset n
  f=long     answer 1 MiB more than asked
  f=status   answer with status s (default 500)
  f=ok       no fault
  on=TEXT    only for names holding TEXT (default: every name but "manifest")
  k=K        only the first K matching requests (default: every one)
Ranges "bytes=a-b" are answered 206 with exactly those bytes. Every request
is logged on arrival, "<name> <range>" a line, to backend.log beside PORTFILE.
"""
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import lifetime  # noqa: E402

SITE = ""
LOG = ""
COUNTS = {}
LOCK = threading.Lock()


def parse_fault(segment):
    parts = {}
    for part in segment.split(";"):
        if "=" in part:
            k, v = part.split("=", 1)
            parts[k] = v
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except OSError:
            pass  # the client went away, as the tests make it

    def plain(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def applies(self, parts, name):
        on = parts.get("on")
        if on is None and name == "manifest":
            return False
        if on is not None and on not in name:
            return False
        key = tuple(sorted(parts.items()))
        with LOCK:
            COUNTS[key] = COUNTS.get(key, 0) + 1
            return "k" not in parts or COUNTS[key] <= int(parts["k"])

    def do_GET(self):
        _, segment, name = self.path.split("/", 2)
        with LOCK, open(LOG, "a") as log:
            log.write("%s %s\n" % (name, self.headers.get("Range", "-")))
        parts = parse_fault(segment)
        path = os.path.join(SITE, name)
        fault = parts.get("f", "ok") if self.applies(parts, name) else "ok"
        if fault == "status":
            return self.plain(int(parts.get("s", "500")), b"fault")
        if fault == "endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"e" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                return
        if not os.path.isfile(path):
            return self.plain(404)
        with open(path, "rb") as f:
            data = f.read()
        first, status = 0, 200
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes="):
            a, b = rng[6:].split("-")
            first, last = int(a), min(int(b), len(data) - 1)
            data, status = data[first:last + 1], 206
        if fault == "long":
            data += b"L" * 1048576
        if fault == "flip":
            at = int(parts.get("n", "0")) - first
            if 0 <= at < len(data):
                data = data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/*" % (first, first + len(data) - 1))
        self.end_headers()
        n = int(parts.get("n", "0"))
        try:
            if fault == "cut":
                self.wfile.write(data[:n])
                self.wfile.flush()
                self.close_connection = True
                return
            if fault == "stall":
                self.wfile.write(data[:n])
                self.wfile.flush()
                time.sleep(int(parts.get("t", "3000")) / 1000)
                data = data[n:]
            self.wfile.write(data)
        except OSError:
            self.close_connection = True


def main():
    lifetime.end_with_parent()
    global SITE, LOG
    SITE = sys.argv[1]
    LOG = os.path.join(os.path.dirname(sys.argv[2]), "backend.log")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
