#!/usr/bin/env python3
"""HTTPS file server for the download benchmark: every GET answers with FILE and its Content-Length.

Usage: serve.py CERT_DIR FILE   (prints the chosen port on its first output line)
"""
import http.server
import os
import ssl
import sys

PIECE = 1024 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.server.file_path
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        buffer = bytearray(PIECE)
        view = memoryview(buffer)
        with open(path, "rb") as source:
            while True:
                count = source.readinto(buffer)
                if not count:
                    break
                self.wfile.write(view[:count])


def main():
    cert_dir, file_path = sys.argv[1], sys.argv[2]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(cert_dir, "server.crt"), os.path.join(cert_dir, "server.key"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.file_path = file_path
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
