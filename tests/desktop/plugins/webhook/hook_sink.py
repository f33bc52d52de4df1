#!/usr/bin/python3
"""An HTTP receiver on the loopback for the webhook plug-in's tests.

hook_sink.py OUT [--secret S] [--refuse N] [--silent] [--tls CERT KEY]

Listens on 127.0.0.1 at a free port and writes that port to OUT/port.  Each
POST is one try (a line in OUT/tries); the first N are answered 503, the
others 204 and written as OUT/msg-K.json: path, headers, the body parsed as
JSON, and whether the X-CVSWick-Signature header is the HMAC-SHA256 of the
body with the secret.  With --silent it reads the request and never answers;
with --tls it speaks HTTPS with that certificate and key.
"""
import hashlib
import hmac
import http.server
import json
import os
import ssl
import sys
import threading
import time


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class State:
    lock = threading.Lock()
    tries = 0
    kept = 0


def make_handler(out, secret, refuse, silent):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with State.lock:
                State.tries += 1
                n = State.tries
                with open(os.path.join(out, "tries"), "a") as f:
                    f.write(self.path + "\n")
            if silent:
                time.sleep(3600)
                return
            if n <= refuse:
                self.send_response(503)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            sig = self.headers.get("X-CVSWick-Signature")
            want = "sha256=" + hmac.new(secret.encode(), body, hashlib.sha256).hexdigest() if secret else None
            record = {
                "path": self.path,
                "headers": {k: v for k, v in self.headers.items()},
                "raw": body.decode("utf-8"),
                "json": json.loads(body),
                "signature_ok": sig is not None and want is not None and hmac.compare_digest(sig, want),
            }
            with State.lock:
                State.kept += 1
                write_atomic(os.path.join(out, "msg-%d.json" % State.kept), json.dumps(record).encode())
            self.send_response(204)
            self.end_headers()

    return Handler


def main():
    out = sys.argv[1]
    arg = lambda name, d: sys.argv[sys.argv.index(name) + 1] if name in sys.argv else d
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), make_handler(out, arg("--secret", ""), int(arg("--refuse", "0")), "--silent" in sys.argv))
    server.daemon_threads = True
    if "--tls" in sys.argv:
        i = sys.argv.index("--tls")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[i + 1], sys.argv[i + 2])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    write_atomic(os.path.join(out, "port"), str(server.server_address[1]).encode())
    server.serve_forever()


if __name__ == "__main__":
    main()
