# A picture site on 127.0.0.1 for the web-picture tests: serves the files of
# the folder argv[1] (404 for the rest) and prints its port; it ends with
# the test that started it.
import functools, http.server, os, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import lifetime  # noqa: E402

class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

lifetime.end_with_parent()
server = http.server.HTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
