#!/usr/bin/env python3
"""HTTPS file server for the update benchmark, as a plain web server answers: ETag, ranges (bytes=A-B, A-, -N),
If-Range and If-None-Match, connections kept open between requests. The file served is named by the first line of SWITCH, read at every request, so the
benchmark can put a new version up. Each answer's body size is appended to LOG.

Usage: serve.py CERT_DIR SWITCH LOG   (prints the chosen port on its first output line)
"""
import http.server
import os
import socket
import socketserver
import ssl
import sys

PIECE = 1024 * 1024


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def get_request(self):
        # As web servers do: a short answer's head and body leave at once, never held back for the client's
        # delayed acknowledgement (40 ms a request on the loopback otherwise).
        connection, address = super().get_request()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return connection, address


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.server.switch) as switch:
            path = switch.readline().strip()
        size = os.path.getsize(path)
        etag = '"%x-%x"' % (size, int(os.path.getmtime(path) * 1000))
        headers = {"Accept-Ranges": "bytes", "ETag": etag, "Content-Type": "application/zip"}
        if self.headers.get("If-None-Match") in (etag, "*"):
            self.answer(304, headers, path, 0, 0)
            return
        status, start, end = 200, 0, size
        asked = self.headers.get("Range", "")
        if asked.startswith("bytes=") and "," not in asked and self.headers.get("If-Range") in (None, etag):
            first, _, last = asked[6:].partition("-")
            start, end = (max(0, size - int(last)), size) if first == "" else (int(first), min(size, int(last) + 1) if last else size)
            status = 206
            headers["Content-Range"] = "bytes %d-%d/%d" % (start, end - 1, size)
        self.answer(status, headers, path, start, end)

    def answer(self, status, headers, path, start, end):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(end - start))
        self.end_headers()
        with open(self.server.log, "a") as log:
            log.write("%d\n" % (end - start))
        buffer = bytearray(PIECE)
        with open(path, "rb") as source:
            source.seek(start)
            left = end - start
            while left > 0:
                count = source.readinto(memoryview(buffer)[:min(PIECE, left)])
                if not count:
                    break
                self.wfile.write(memoryview(buffer)[:count])
                left -= count


def main():
    cert_dir, switch, log = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(cert_dir, "server.crt"), os.path.join(cert_dir, "server.key"))
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.switch, server.log = switch, log
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
