"""Serves an update site over HTTPS with nginx, for the updater's tests.

nginx_site.py DIR SITE: makes a certificate for 127.0.0.1 in DIR, starts
nginx (-p DIR -e DIR/error.log -c DIR/nginx.conf, pid in DIR/nginx.pid) on a
free loopback port, and the fault backend behind it; prints "PORT CERT" and
runs until SIGTERM, which stops both. It ends with its parent, and nginx and
the backend with it; when either of them ends by itself, it stops the other
and ends with status 1. Locations:
  /upd/       SITE itself
  /noranges/  SITE with max_ranges 0 (200 with the whole file to a range)
  /slow/      SITE at 256 KiB/s
  /redirect/  a 302
  /faulty/    the fault backend (fault_backend.py), unbuffered
The access log DIR/access.log has one line per request:
  <connection> "<request>" "<range>" <status> <bytes sent>
"""
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
import lifetime  # noqa: E402
import testcert  # noqa: E402

CONF = """
master_process off;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
{user}
events {{ worker_connections 512; }}
http {{
  log_format site '$connection "$request" "$http_range" $status $body_bytes_sent';
  access_log {dir}/access.log site;
  client_body_temp_path {dir}/tmp/body;
  proxy_temp_path {dir}/tmp/proxy;
  fastcgi_temp_path {dir}/tmp/fastcgi;
  uwsgi_temp_path {dir}/tmp/uwsgi;
  scgi_temp_path {dir}/tmp/scgi;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    location /upd/ {{ alias {site}/; }}
    location /noranges/ {{ alias {site}/; max_ranges 0; }}
    location /slow/ {{ alias {site}/; limit_rate 256k; }}
    location /redirect/ {{ return 302 https://127.0.0.1:{port}/upd/; }}
    location /faulty/ {{
      proxy_pass http://127.0.0.1:{backend}/;
      proxy_buffering off;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_read_timeout 120s;
    }}
  }}
}}
"""


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(predicate, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        return True
    except OSError:
        return False


def owns_port(pid, port):
    """Whether the process listens on the loopback port itself."""
    inodes = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            local, state, inode = fields[1], fields[3], fields[9]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                inodes.add("socket:[%s]" % inode)
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) in inodes:
                return True
        except OSError:
            pass
    return False


def main():
    lifetime.end_with_parent()
    folder, site = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
    cert, key = testcert.make(folder)
    port_file = os.path.join(folder, "backend.port")
    backend = subprocess.Popen([sys.executable, os.path.join(HERE, "fault_backend.py"), site,
                                port_file], preexec_fn=lifetime.ends_with_us)
    wait_for(lambda: os.path.exists(port_file))
    with open(port_file) as f:
        backend_port = int(f.read())
    # Another test's nginx may take the same free port between our look and
    # our bind: unless ours is the one listening, try another port.
    for _ in range(10):
        port = free_port()
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write(CONF.format(dir=folder, port=port, cert=cert, key=key, site=site,
                                backend=backend_port,
                                user="user root;" if os.geteuid() == 0 else ""))
        server = subprocess.Popen(["nginx", "-p", folder, "-e", folder + "/error.log", "-c",
                                   folder + "/nginx.conf"], preexec_fn=lifetime.ends_with_us)
        if wait_for(lambda: owns_port(server.pid, port) or server.poll() is not None):
            if server.poll() is None:
                break
        server.terminate()
        server.wait()
    else:
        backend.terminate()
        sys.exit(1)

    def stop(status):
        for p in (server, backend):
            if p.poll() is None:
                p.terminate()
        server.wait()
        backend.wait()
        sys.exit(status)

    signal.signal(signal.SIGTERM, lambda *_: stop(0))
    print(port, cert, flush=True)
    while server.poll() is None and backend.poll() is None:
        time.sleep(0.2)
    stop(1)


if __name__ == "__main__":
    main()
