#!/usr/bin/env python3
"""HTTPS server for the download tests: the first path segment names the scenario the server plays.

Usage: scenario_server.py CERT_DIR LOG_FILE [FILES_DIR]   (prints the chosen port on its first output line)

  /body/SIZE/...                 200 with Content-Length and SIZE pattern bytes (byte i is i % 251)
  /nolength/SIZE/...             200 without Content-Length, the end of the body is the end of the connection
  /redirect/REST...              302 to /REST (query kept), with a small body of its own
  /redirect-http/REST...         302 to the same server under plain http
  /notfound/...                  404 with an HTML page
  /status/CODE/...               CODE with a short text body
  /slow/SIZE/PIECES/...          SIZE pattern bytes in PIECES pieces, 50 ms apart
  /file/NAME                     the file NAME of FILES_DIR (a real archive, an installer stand-in)
  /cut/SIZE/SENT/...             announces SIZE bytes, sends SENT of them, then drops the connection
  /stall/SIZE/TOKEN/...          sends the head, then waits until the file release-TOKEN exists beside the log
  /script/EXIT/...?marker=PATH   a shell script that writes its argument count to PATH and exits with EXIT
  /zip/...                       a ZIP archive: Game/bin/game.exe (deflated) and readme.txt (stored)

Every accepted connection is logged as "connection", every request as "GET PATH".
"""
import http.server
import io
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import zipfile

PIECE = 16 * 1024
PATTERN = bytes(range(251))


def pattern_bytes(size):
    return (PATTERN * (size // len(PATTERN) + 1))[:size]


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, log_path, files_dir=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.log_path = log_path
        self.files_dir = files_dir
        self.log_lock = threading.Lock()

    def log(self, line):
        with self.log_lock, open(self.log_path, "a") as log:
            log.write(line + "\n")

    def get_request(self):
        sock, address = self.socket.accept()
        self.log("connection")
        # The handshake happens on the handler's thread, so a client that never finishes it blocks nobody.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped connections are part of the scenarios


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.request.do_handshake()
        super().setup()
        self.clean_close = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.log("GET " + self.path)
        self.close_connection = True
        url = urllib.parse.urlsplit(self.path)
        segments = url.path.strip("/").split("/")
        query = urllib.parse.parse_qs(url.query)
        scenario = getattr(self, "scenario_" + segments[0].replace("-", "_"), None)
        if scenario is None:
            self.send_page(500, b"unknown scenario")
        else:
            scenario(segments[1:], query, url.query)

    def finish(self):
        try:
            super().finish()
            if self.clean_close:
                # close_notify: a body without length ends cleanly. Some clients (WinHTTP) never answer it, so
                # the wait for their own close_notify is short.
                self.request.settimeout(1)
                self.request.unwrap()
        except OSError:
            pass

    def send_head(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

    def send_body(self, data):
        for start in range(0, len(data), PIECE):
            self.wfile.write(data[start:start + PIECE])
            self.wfile.flush()

    def send_page(self, status, data, content_type="application/octet-stream"):
        self.send_head(status, [("Content-Type", content_type), ("Content-Length", str(len(data)))])
        self.send_body(data)

    def scenario_body(self, args, query, raw_query):
        self.send_page(200, pattern_bytes(int(args[0])))

    def scenario_nolength(self, args, query, raw_query):
        self.send_head(200, [("Content-Type", "application/octet-stream")])
        self.send_body(pattern_bytes(int(args[0])))

    def scenario_redirect(self, args, query, raw_query):
        target = "/" + "/".join(args) + ("?" + raw_query if raw_query else "")
        self.send_head(302, [("Location", target), ("Content-Length", "9")])
        self.wfile.write(b"moved on\n")

    def scenario_redirect_http(self, args, query, raw_query):
        target = "http://127.0.0.1:%d/%s" % (self.server.server_address[1], "/".join(args))
        self.send_head(302, [("Location", target), ("Content-Length", "0")])

    def scenario_notfound(self, args, query, raw_query):
        page = b"<!DOCTYPE html><html><head><title>404</title></head><body><h1>Not Found</h1></body></html>\n"
        self.send_page(404, page, "text/html; charset=utf-8")

    def scenario_status(self, args, query, raw_query):
        self.send_page(int(args[0]), b"status page\n", "text/plain")

    def scenario_slow(self, args, query, raw_query):
        data = pattern_bytes(int(args[0]))
        pieces = max(1, int(args[1]))
        step = (len(data) + pieces - 1) // pieces or 1
        self.send_head(200, [("Content-Length", str(len(data)))])
        for start in range(0, len(data), step):
            self.wfile.write(data[start:start + step])
            self.wfile.flush()
            time.sleep(0.05)

    def scenario_file(self, args, query, raw_query):
        name = os.path.basename(args[0])
        path = os.path.join(self.server.files_dir or "", name)
        if not self.server.files_dir or not os.path.isfile(path):
            self.send_page(404, b"no such file\n", "text/plain")
            return
        with open(path, "rb") as file:
            self.send_page(200, file.read())

    def scenario_cut(self, args, query, raw_query):
        size, sent = int(args[0]), int(args[1])
        self.send_head(200, [("Content-Length", str(size))])
        self.send_body(pattern_bytes(size)[:sent])
        self.clean_close = False
        self.request.shutdown(socket.SHUT_RDWR)

    def scenario_stall(self, args, query, raw_query):
        size, token = int(args[0]), args[1]
        self.send_head(200, [("Content-Length", str(size))])
        release = os.path.join(os.path.dirname(self.server.log_path), "release-" + token)
        deadline = time.monotonic() + 30
        while not os.path.exists(release) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.send_body(pattern_bytes(size))

    def scenario_script(self, args, query, raw_query):
        marker = query["marker"][0].replace("'", "'\\''")
        script = "#!/bin/sh\necho $# > '%s'\nexit %d\n" % (marker, int(args[0]))
        self.send_page(200, script.encode())

    def scenario_zip(self, args, query, raw_query):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("Game/bin/game.exe", b"MZ" + pattern_bytes(40000), zipfile.ZIP_DEFLATED)
            archive.writestr("readme.txt", b"read me\n", zipfile.ZIP_STORED)
        self.send_page(200, buffer.getvalue())


def main():
    cert_dir, log_path = sys.argv[1], sys.argv[2]
    files_dir = sys.argv[3] if len(sys.argv) > 3 else None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(cert_dir, "server.crt"), os.path.join(cert_dir, "server.key"))
    open(log_path, "a").close()
    server = Server(context, log_path, files_dir)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
