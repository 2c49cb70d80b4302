#!/usr/bin/env python3
"""A local HTTPS server for the submission tests.

reply_server.py CERT KEY WORKDIR [tls13]

Listens on 127.0.0.1 at a free port and prints "PORT PID" on one line. For
each request it answers with WORKDIR/reply.json ({"status": n, "body": text,
"headers": {name: value}}) and appends the request to WORKDIR/requests.jsonl
({"method", "path", "headers", "body" as latin-1 text}). With "tls13" only
TLS 1.3 is offered.
"""
import http.server
import json
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("latin-1"),
        }
        with open(os.path.join(WORKDIR, "requests.jsonl"), "a") as f:
            f.write(json.dumps(record) + "\n")
        with open(os.path.join(WORKDIR, "reply.json")) as f:
            reply = json.load(f)
        data = reply.get("body", "").encode("utf-8")
        self.send_response(reply.get("status", 200))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    do_POST = handle_any
    do_GET = handle_any


if __name__ == "__main__":
    cert, key, WORKDIR = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if len(sys.argv) > 4 and sys.argv[4] == "tls13":
        context.minimum_version = ssl.TLSVersion.TLSv1_3
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], os.getpid(), flush=True)
    server.serve_forever()
