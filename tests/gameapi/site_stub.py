# A stand-in for the game's web site on 127.0.0.1: prints its port, logs each
# request as one JSON line (method, path with query, body) to the file named
# by argv[1], and answers by path.
import http.server, json, os, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import lifetime  # noqa: E402

ANSWERS = {
    "/api/json": (200, b'{"ok": 1}'),
    "/api/missing": (404, b'{"why": "gone"}'),
    "/api/empty404": (404, b""),
    "/api/empty200": (200, b""),
}

class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, body):
        with open(sys.argv[1], "a") as log:
            log.write(json.dumps([self.command, self.path, body]) + "\n")
        status, text = ANSWERS.get(self.path.split("?")[0], (200, b"[]"))
        self.send_response(status)
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    def do_GET(self):
        self.answer(None)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.answer(self.rfile.read(length).decode())

    def log_message(self, *args):
        pass

lifetime.end_with_parent()
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
