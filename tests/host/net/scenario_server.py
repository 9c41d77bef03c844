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
  /game/ID/MODE/NAME             a game archive whose version is the number in the file game-ID beside the log (0
                                 without it): ETag, Last-Modified, ranges (bytes=A-B, A-, -N) and If-None-Match
                                 honoured, unless MODE is "noranges" (ranges ignored: the whole file, with its validators). Logs
                                 "SENT <bytes of body>" for each answer.
  /zip/...                       a ZIP archive: Game/bin/game.exe (deflated) and readme.txt (stored)
  /zip-damaged/...               the same archive with one byte of game.exe's data changed (its CRC fails)
  /zip-big/MIB/...               Game/first.txt, then MIB MiB of zeros (deflated: small to send, slow to unpack)
  /file/SIZE/id=ID[,ranges=etag|date|blind|none][,drops=K,at=N][,change=R][,rate=KIB_PER_S]/NAME
                                 SIZE versioned pattern bytes (byte i is (i + 7 * version) % 251). Per ID the server
                                 counts requests: the first K are cut after N bytes of their body; with change=R
                                 requests from the R-th on (0-based) serve version 1 (other bytes and validators).
                                 Requests for the end ("bytes=-N") are not counted, never cut, and get version 0.
                                 ranges: etag (ETag, Accept-Ranges, Range honoured while If-Range matches),
                                 date (the same with Last-Modified), blind (Range honoured, If-Range ignored),
                                 none (no validator, Range ignored; the default). rate paces the body.
                                 content=zip serves a ZIP instead of pattern bytes (zip_archive(version)), with
                                 damage=1 one byte of its middle entry changed. Ranges include "bytes=-N".
                                 endhold=TOKEN holds the answer to "bytes=-N" until TOKEN is released, then logs
                                 "END RELEASED". rangefail=CODE,rangefails=K: the first K requests that ask for the
                                 rest ("bytes=N-") get CODE with a short text body instead. Spans ("bytes=A-B")
                                 are honoured like the rest; If-None-Match naming the ETag (or "*") and
                                 If-Modified-Since naming the date answer 304 without a body.

Every accepted connection is logged as "connection", every request as "GET PATH", and the range headers of a
request, when it has some, as "RANGE <Range> IF <If-Range>", its conditions as "UNLESS <If-None-Match> SINCE
<If-Modified-Since>", and a request carrying an "X-Smuggled" header as "SMUGGLED".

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


def zip_archive(version, damage=False):
    """24 entries of 256 KiB (stored and deflated pattern bytes in turn) and Game/bin/game.exe, contents shifted
    by the version: about 3 MiB, so that its entries arrive one after the other."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for index in range(24):
            method = zipfile.ZIP_DEFLATED if index % 2 else zipfile.ZIP_STORED
            data = versioned_bytes(256 * 1024, version + index)
            archive.writestr("Game/part%02d.bin" % index, data, method)
        archive.writestr("Game/bin/game.exe", b"MZ" + versioned_bytes(4000, version), zipfile.ZIP_STORED)
    data = bytearray(buffer.getvalue())
    if damage:
        data[len(data) // 2] ^= 0xFF
    return bytes(data)


def versioned_bytes(size, version):
    shift = (7 * version) % len(PATTERN)
    return (PATTERN * (size // len(PATTERN) + 2))[shift:shift + size]


class Unseekable(io.RawIOBase):
    """A stream the ZIP writer cannot seek back in: it writes each entry with a data descriptor after its data."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


GAME_ARCHIVES = {}


def game_archive(version):
    """The game of the /game/ scenario. Version 0: a program, a 1 MiB file, a level list, an old note and 24 packs
    of 64 KiB (stored and deflated in turn). Version 1 puts a new note first (every later entry moves), changes the
    program and the level list, drops the old note, and is written with data descriptors and a ZIP64 entry."""
    if version in GAME_ARCHIVES:
        return GAME_ARCHIVES[version]
    out = io.BytesIO() if version == 0 else Unseekable()
    with zipfile.ZipFile(out, "w") as archive:
        if version >= 1:
            archive.writestr("Game/new.txt", b"new in version %d\n" % version, zipfile.ZIP_DEFLATED)
        archive.writestr("Game/bin/", b"")
        archive.writestr("Game/bin/game.exe", b"MZ" + versioned_bytes(4000, version), zipfile.ZIP_STORED)
        archive.writestr("Game/data/big.bin", versioned_bytes(1024 * 1024, 3), zipfile.ZIP_STORED)
        info = zipfile.ZipInfo("Game/data/levels.txt")
        info.compress_type = zipfile.ZIP_DEFLATED
        with archive.open(info, "w", force_zip64=version >= 1) as entry:
            entry.write(b"".join(b"level-%d-%d\n" % (version, n) for n in range(2000)))
        if version == 0:
            archive.writestr("Game/old.txt", b"only in the first version\n", zipfile.ZIP_DEFLATED)
        for index in range(24):
            method = zipfile.ZIP_DEFLATED if index % 2 else zipfile.ZIP_STORED
            archive.writestr("Game/packs/pack%02d.bin" % index, versioned_bytes(64 * 1024, 10 + index), method)
    GAME_ARCHIVES[version] = bytes(out.getvalue() if version == 0 else out.data)
    return GAME_ARCHIVES[version]


HTTP_DATES = ["Mon, 07 Dec 2026 10:00:00 GMT", "Tue, 08 Dec 2026 11:30:00 GMT"]


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, log_path, files_dir=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.log_path = log_path
        self.files_dir = files_dir
        self.log_lock = threading.Lock()
        self.requests_by_id = {}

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
        if self.headers.get("Range") is not None:
            self.server.log("RANGE %s IF %s" % (self.headers.get("Range"), self.headers.get("If-Range")))
        if self.headers.get("If-None-Match") is not None or self.headers.get("If-Modified-Since") is not None:
            self.server.log("UNLESS %s SINCE %s" % (self.headers.get("If-None-Match"),
                                                    self.headers.get("If-Modified-Since")))
        if self.headers.get("X-Smuggled") is not None:
            self.server.log("SMUGGLED")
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

    def send_body(self, data, rate=0):
        started = time.monotonic()
        for start in range(0, len(data), PIECE):
            self.wfile.write(data[start:start + PIECE])
            self.wfile.flush()
            if rate:
                due = started + (start + PIECE) / 1024 / rate
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)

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
        # Two forms share the prefix: /file/SIZE/OPTIONS/NAME (versioned bytes) and /file/NAME (a served file).
        if len(args) >= 3 and args[0].isdigit():
            self.scenario_versioned_file(args, query, raw_query)
            return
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

    def scenario_versioned_file(self, args, query, raw_query):
        size = int(args[0])
        # Options in the path, so that the address still ends with the file's name (".zip" decides the kind).
        query = dict((key, [value]) for key, value in (item.split("=", 1) for item in args[1].split(",")))
        key = query["id"][0]
        asked = self.headers.get("Range")
        suffix = asked is not None and asked.startswith("bytes=-")
        # A request for the end (an archive's index) goes beside the download, in no fixed order: it is not
        # counted, never cut, and always gets the first version.
        rest = asked is not None and not suffix
        with self.server.log_lock:
            number = self.server.requests_by_id.get(key, 0)
            if not suffix:
                self.server.requests_by_id[key] = number + 1
            rest_number = self.server.requests_by_id.get(key + "/rest", 0)
            if rest:
                self.server.requests_by_id[key + "/rest"] = rest_number + 1
        if rest and rest_number < int(query.get("rangefails", ["0"])[0]):
            self.send_page(int(query["rangefail"][0]), b"busy\n", "text/plain")
            return
        ranges = query.get("ranges", ["none"])[0]
        change = int(query.get("change", ["0"])[0])
        version = 1 if change and number >= change and not suffix else 0
        drops = int(query.get("drops", ["0"])[0])
        cut_at = int(query.get("at", ["0"])[0]) if number < drops and not suffix else None
        rate = int(query.get("rate", ["0"])[0])
        data = versioned_bytes(size, version)
        if query.get("content") == ["zip"]:
            data = zip_archive(version, query.get("damage") == ["1"])
            size = len(data)
        etag, date = '"v%d"' % version, HTTP_DATES[version]
        headers = []
        if ranges in ("etag", "blind"):
            headers += [("Accept-Ranges", "bytes"), ("ETag", etag)]
        elif ranges == "date":
            headers += [("Accept-Ranges", "bytes"), ("Last-Modified", date)]
        # A conditional request for the file it already has gets no body, whatever range it asks for.
        if ranges != "none":
            unless, since = self.headers.get("If-None-Match"), self.headers.get("If-Modified-Since")
            if (unless is not None and ranges in ("etag", "blind") and unless in (etag, "*")) or \
                    (unless is None and since is not None and ranges == "date" and since == date):
                self.send_head(304, headers)
                return
        status, start, end = 200, 0, size
        span = None
        if asked and asked.startswith("bytes=") and not suffix and not asked.endswith("-") and "," not in asked:
            first, _, last = asked[6:].partition("-")
            span = (int(first), int(last))
        if asked and ranges != "none" and asked.startswith("bytes=") and (asked.endswith("-") or suffix or span):
            if_range = self.headers.get("If-Range")
            current = etag if ranges in ("etag", "blind") else date
            if ranges == "blind" or if_range is None or if_range == current:
                if span:
                    start, end = span[0], min(size, span[1] + 1)
                else:
                    start = max(0, size - int(asked[7:])) if suffix else int(asked[6:-1])
                if start >= size or start >= end:
                    self.send_head(416, [("Content-Range", "bytes */%d" % size), ("Content-Length", "0")])
                    return
                status = 206
                headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size)))
        body = data[start:end]
        if suffix and "endhold" in query:
            # The end is held back until the test releases it (bounded).
            release = os.path.join(os.path.dirname(self.server.log_path), "release-" + query["endhold"][0])
            deadline = time.monotonic() + 30
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.server.log("END RELEASED")
        self.send_head(status, headers + [("Content-Length", str(len(body)))])
        if cut_at is None:
            self.send_body(body, rate)
            return
        self.send_body(body[:cut_at], rate)
        self.clean_close = False
        self.request.shutdown(socket.SHUT_RDWR)

    def scenario_game(self, args, query, raw_query):
        # /game/ID/MODE/NAME: the version of game ID is the number in the file game-ID beside the log (0 without).
        key, mode = args[0], args[1]
        version_file = os.path.join(os.path.dirname(self.server.log_path), "game-" + key)
        version = int(open(version_file).read()) if os.path.exists(version_file) else 0
        data = game_archive(version)
        etag, date = '"g%d"' % version, HTTP_DATES[min(version, 1)]
        headers = [("Content-Type", "application/zip"), ("ETag", etag), ("Last-Modified", date)]
        if mode != "noranges":
            headers.append(("Accept-Ranges", "bytes"))
        if self.headers.get("If-None-Match") in (etag, "*"):
            self.send_head(304, headers)
            return
        asked = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        status, start, end = 200, 0, len(data)
        if mode != "noranges" and asked and asked.startswith("bytes=") and "," not in asked and \
                (if_range is None or if_range == etag):
            first, _, last = asked[6:].partition("-")
            if first == "":
                start = max(0, len(data) - int(last))
            else:
                start, end = int(first), min(len(data), int(last) + 1 if last else len(data))
            if start >= end:
                self.send_head(416, [("Content-Range", "bytes */%d" % len(data)), ("Content-Length", "0")])
                return
            status = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data))))
        body = data[start:end]
        self.server.log("SENT %d" % len(body))
        self.send_head(status, headers + [("Content-Length", str(len(body)))])
        self.send_body(body)

    def scenario_zip_damaged(self, args, query, raw_query):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("readme.txt", b"read me\n", zipfile.ZIP_STORED)
            archive.writestr("Game/bin/game.exe", b"MZ" + pattern_bytes(40000), zipfile.ZIP_STORED)
        data = bytearray(buffer.getvalue())
        data[data.index(b"MZ") + 1000] ^= 0xFF
        self.send_page(200, bytes(data))

    def scenario_zip_big(self, args, query, raw_query):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("Game/first.txt", b"first\n", zipfile.ZIP_STORED)
            info = zipfile.ZipInfo("Game/zeros.bin")
            info.compress_type = zipfile.ZIP_DEFLATED
            with archive.open(info, "w", force_zip64=True) as entry:
                zeros = bytes(1024 * 1024)
                for _ in range(int(args[0])):
                    entry.write(zeros)
        self.send_page(200, buffer.getvalue())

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
