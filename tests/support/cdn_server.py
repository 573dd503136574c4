#!/usr/bin/env python3
"""The launcher's local test CDN: HTTPS (and plain HTTP) on 127.0.0.1.

    cdn_server.py make-certs OUT_DIR
        Makes a test CA (ca.pem, ca.key), a server certificate for 127.0.0.1
        and localhost signed by it (server.pem, server.key) and a second,
        unrelated CA (other-ca.pem) with openssl.

    cdn_server.py serve --root DIR --state-dir DIR --cert FILE --key FILE
                        [--https-port N] [--http-port N]
        Serves the files under --root with single Range requests, on the
        ports asked for where they are free and on any free ones else. Works with
        these files in --state-dir:
          ports.json     written once both listeners are bound:
                         {"https": port, "http": port, "pid": pid}
          faults.json    read before every request (written by the test):
                         {"generation": n, "paths": {"/path": {fault...}}}
                         counters restart whenever the generation changes
          requests.jsonl one JSON object per request, written on arrival
          stats.json     {"open_connections": n, "max_connections": m,
                          "max_requests_in_flight": r}

A fault (all keys optional):
  status_sequence        [503, 503]: request k of the path answers entry k,
                         later requests are served normally
  json_sequence          [{"status": 200, "json": {...} | "text": "...",
                         "headers": {...}}]: request k answers entry k, the
                         last one repeating; no fixture file is needed
  times                  the faults below apply to the first N requests only
  stall_before_headers   read the request, never answer
  redirect_to            answer redirect_status (302) with this Location
  ignore_range           answer 200 with the whole file whatever the Range
  empty_body             answer with no body bytes
  extra_bytes            send this many bytes more than the file holds
  wrong_bytes_downloads  the first N downloads (requests from byte 0 and the
                         requests continuing them) get every byte inverted
  cut_after_bytes        close the connection after this many body bytes
                         (of a json_sequence answer too: 0 cuts it after
                         its head)
  stall_after_bytes      stop sending after this many body bytes, keep the
                         connection open (stall_seconds, default 30)
  stall_until_new_faults a stall also ends, closing the connection, as soon
                         as the test writes new faults
  drip_bytes_per_second  send the body at this rate
  chunked                send the body chunked, without Content-Length
  headers                extra response headers
"""

import argparse
import http.server
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PIECE = 64 * 1024
INVERT = bytes(255 - b for b in range(256))


def write_atomically(path, text):
    directory = os.path.dirname(path)
    handle, temporary = tempfile.mkstemp(dir=directory, prefix=".tmp-")
    with os.fdopen(handle, "w") as out:
        out.write(text)
    os.replace(temporary, path)


def make_certs(out_dir):
    os.makedirs(out_dir, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=out_dir,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    ca_extensions = ["-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
        "-subj", "/CN=Tervak Test CA", *ca_extensions)
    run("req", "-x509", *ec, "-keyout", "other-ca.key", "-out", "other-ca.pem", "-days", "3650",
        "-subj", "/CN=Tervak Other Test CA", *ca_extensions)
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(out_dir, "server.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
        "-out", "server.pem", "-days", "3650", "-extfile", "server.ext")


class PathCounters:
    def __init__(self):
        self.requests = 0
        self.downloads = 0
        self.current_download = 0


class CdnState:
    """What both listeners share: faults, counters, the log and the stats."""

    def __init__(self, root, state_dir):
        self.root = os.path.realpath(root)
        self.state_dir = state_dir
        self.lock = threading.Lock()
        self.generation = None
        self.faults = {}
        self.counters = {}
        self.sequence = 0
        self.connection_ids = 0
        self.open_connections = 0
        self.max_connections = 0
        self.requests_in_flight = 0
        self.max_requests_in_flight = 0
        self.ports = {}
        self.stopping = threading.Event()
        self.log_file = open(os.path.join(state_dir, "requests.jsonl"), "a", encoding="utf-8")
        self.write_stats()

    def load_faults(self):
        try:
            with open(os.path.join(self.state_dir, "faults.json"), encoding="utf-8") as source:
                document = json.load(source)
        except (OSError, ValueError):
            document = {"generation": 0, "paths": {}}
        if document.get("generation") != self.generation:
            self.generation = document.get("generation")
            self.faults = document.get("paths", {})
            self.counters = {}

    def plan(self, path, starts_download):
        """The fault of the path, this request's index and its download number."""
        with self.lock:
            self.load_faults()
            counters = self.counters.setdefault(path, PathCounters())
            index = counters.requests
            counters.requests += 1
            if starts_download:
                counters.downloads += 1
                counters.current_download = counters.downloads
            return self.faults.get(path, {}), index, counters.current_download, self.generation

    def faults_changed_since(self, generation):
        with self.lock:
            self.load_faults()
            return self.generation != generation

    def log(self, entry):
        with self.lock:
            self.sequence += 1
            entry["sequence"] = self.sequence
            self.log_file.write(json.dumps(entry) + "\n")
            self.log_file.flush()

    def connection_opened(self):
        with self.lock:
            self.connection_ids += 1
            self.open_connections += 1
            self.max_connections = max(self.max_connections, self.open_connections)
            self.write_stats()
            return self.connection_ids

    def connection_closed(self):
        with self.lock:
            self.open_connections -= 1
            self.write_stats()

    def request_started(self):
        with self.lock:
            self.requests_in_flight += 1
            self.max_requests_in_flight = max(self.max_requests_in_flight, self.requests_in_flight)
            self.write_stats()

    def request_finished(self):
        with self.lock:
            self.requests_in_flight -= 1
            self.write_stats()

    def write_stats(self):
        write_atomically(os.path.join(self.state_dir, "stats.json"), json.dumps(
            {"open_connections": self.open_connections, "max_connections": self.max_connections,
             "max_requests_in_flight": self.max_requests_in_flight}))


def parse_range(header, length):
    """(first, last) of a single byte range, "unsatisfiable", or None to ignore it."""
    if not header or not header.startswith("bytes=") or "," in header:
        return None
    first_text, _, last_text = header[len("bytes="):].strip().partition("-")
    try:
        if first_text == "":
            suffix = int(last_text)
            if suffix == 0:
                return "unsatisfiable"
            return (max(0, length - suffix), length - 1)
        first = int(first_text)
        last = int(last_text) if last_text else length - 1
    except ValueError:
        return None
    if last < first:
        return None
    if first >= length:
        return "unsatisfiable"
    return (first, min(last, length - 1))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TervakTestCdn/1"

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        self.cdn = self.server.cdn
        self.connection_id = self.cdn.connection_opened()

    def finish(self):
        try:
            super().finish()
        finally:
            self.cdn.connection_closed()

    def do_GET(self):
        # A client may open a connection before the server has seen its last
        # one close; requests being answered are what is really in flight.
        self.cdn.request_started()
        try:
            self.answer()
        finally:
            self.cdn.request_finished()

    def do_POST(self):
        self.answer()

    def do_PUT(self):
        self.answer()

    def read_request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self):
        body = self.read_request_body()
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        range_header = self.headers.get("Range")
        starts_download = range_header is None or range_header.strip().startswith("bytes=0-")
        fault, index, download, self.faults_generation = self.cdn.plan(path, starts_download)
        self.cdn.log({
            "method": self.command, "path": path, "query": split.query, "range": range_header,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"), "time": time.time(),
            "connection": self.connection_id, "listener": self.server.listener_name,
        })
        active = fault.get("times") is None or index < fault["times"]

        json_sequence = fault.get("json_sequence")
        if json_sequence:
            return self.answer_json(json_sequence[min(index, len(json_sequence) - 1)],
                                    fault if active else {})
        statuses = fault.get("status_sequence") or []
        if index < len(statuses):
            return self.answer_text(statuses[index], "status %d\n" % statuses[index])
        if active and fault.get("stall_before_headers"):
            return self.stall(fault)
        if active and fault.get("redirect_to"):
            return self.answer_text(fault.get("redirect_status", 302), "redirect\n",
                                    {"Location": fault["redirect_to"]})
        self.serve_file(path, range_header, fault if active else {}, download)

    def send_head(self, status, headers):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, str(value))
        self.end_headers()

    def answer_text(self, status, text, headers=None):
        data = text.encode("utf-8")
        self.send_head(status, {"Content-Type": "text/plain; charset=utf-8",
                                "Content-Length": len(data), **(headers or {})})
        self.wfile.write(data)

    def answer_json(self, entry, fault):
        if "text" in entry:
            data = entry["text"].encode("utf-8")
        else:
            data = json.dumps(entry.get("json")).encode("utf-8")
        self.send_head(entry.get("status", 200), {"Content-Type": "application/json",
                                                  "Content-Length": len(data),
                                                  **entry.get("headers", {})})
        self.send_body([data], {"cut_after_bytes": fault["cut_after_bytes"]}
                       if "cut_after_bytes" in fault else {})

    def resolve(self, path):
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.cdn.root, relative))
        if full != self.cdn.root and not full.startswith(self.cdn.root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def serve_file(self, path, range_header, fault, download):
        full = self.resolve(path)
        if full is None:
            return self.answer_text(404, "not found\n")
        length = os.path.getsize(full)
        wanted = None if fault.get("ignore_range") else parse_range(range_header, length)
        if wanted == "unsatisfiable":
            return self.answer_text(416, "range not satisfiable\n", {"Content-Range": "bytes */%d" % length})
        first, last = wanted if wanted else (0, length - 1)
        count = 0 if fault.get("empty_body") else last - first + 1
        extra = int(fault.get("extra_bytes", 0))
        # Web pages and scripts run in a browser (the shell's frame tests, the
        # demo's stand-in analytics tag); every other file is a download.
        kind = ("text/html; charset=utf-8" if full.endswith(".html")
                else "text/javascript" if full.endswith(".js") else "application/octet-stream")
        headers = {"Content-Type": kind, "Accept-Ranges": "bytes"}
        if wanted:
            headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, length)
        if fault.get("chunked"):
            headers["Transfer-Encoding"] = "chunked"
        else:
            headers["Content-Length"] = count + extra
        headers.update(fault.get("headers", {}))
        self.send_head(206 if wanted else 200, headers)
        invert = download > 0 and download <= int(fault.get("wrong_bytes_downloads", 0))
        self.send_body(self.pieces(full, first, count, extra, invert), fault)

    def pieces(self, full, first, count, extra, invert):
        with open(full, "rb") as source:
            source.seek(first)
            left = count
            while left > 0:
                piece = source.read(min(PIECE, left))
                if not piece:
                    break
                left -= len(piece)
                yield piece.translate(INVERT) if invert else piece
        while extra > 0:
            piece = b"X" * min(PIECE, extra)
            extra -= len(piece)
            yield piece

    def send_body(self, pieces, fault):
        cut = fault.get("cut_after_bytes")
        stall = fault.get("stall_after_bytes")
        rate = fault.get("drip_bytes_per_second")
        limits = [int(x) for x in (cut, stall) if x is not None]
        limit = min(limits) if limits else None
        step = max(1, int(rate) // 20) if rate else PIECE
        sent = 0
        started = time.monotonic()
        for piece in pieces:
            for offset in range(0, len(piece), step):
                if limit is not None and sent >= limit:
                    break
                part = piece[offset:offset + step]
                if limit is not None:
                    part = part[:limit - sent]
                # The wait comes before a part, never after the last one: by
                # then a keep-alive client may already send its next request,
                # whose first byte the wait would swallow.
                if rate and sent > 0:
                    delay = started + sent / float(rate) - time.monotonic()
                    if delay > 0 and self.wait_for_close(delay):
                        return
                self.write_body(part, fault)
                sent += len(part)
        if limit is not None and sent >= limit:
            return self.cut() if cut is not None and sent >= int(cut) else self.stall(fault)
        if fault.get("chunked"):
            self.wfile.write(b"0\r\n\r\n")

    def write_body(self, data, fault):
        if fault.get("chunked"):
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        else:
            self.wfile.write(data)

    def cut(self):
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def stall(self, fault):
        self.close_connection = True
        generation = self.faults_generation
        released = (lambda: self.cdn.faults_changed_since(generation)) \
            if fault.get("stall_until_new_faults") else (lambda: False)
        self.wait_for_close(float(fault.get("stall_seconds", 30)), released)

    def wait_for_close(self, seconds, released=lambda: False):
        """Sleeps up to `seconds`, or until `released()`; True as soon as the
        client has gone."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not self.cdn.stopping.is_set() and not released():
            readable, _, _ = select.select([self.connection], [], [], 0.02)
            if readable:
                try:
                    if not self.connection.recv(1):
                        return True
                except ssl.SSLWantReadError:
                    continue
                except (OSError, ssl.SSLError):
                    return True
        return False


class Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, cdn, listener_name, tls_context=None, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.cdn = cdn
        self.listener_name = listener_name
        self.tls_context = tls_context

    def get_request(self):
        connection, address = self.socket.accept()
        if self.tls_context is not None:
            # The handshake runs in the connection's own thread, so a client
            # that refuses the certificate does not hold up the others.
            connection = self.tls_context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        pass


def listener_at(port, make):
    """make(port) when `port` is asked for and free, else make(0): any free port."""
    if port:
        try:
            return make(port)
        except OSError:
            pass
    return make(0)


def serve(arguments):
    os.makedirs(arguments.state_dir, exist_ok=True)
    cdn = CdnState(arguments.root, arguments.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(arguments.cert, arguments.key)
    listeners = {"https": listener_at(arguments.https_port, lambda port: Listener(cdn, "https", context, port)),
                 "http": listener_at(arguments.http_port, lambda port: Listener(cdn, "http", port=port))}
    for listener in listeners.values():
        threading.Thread(target=listener.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    ports = {name: listener.server_address[1] for name, listener in listeners.items()}
    ports["pid"] = os.getpid()
    write_atomically(os.path.join(arguments.state_dir, "ports.json"), json.dumps(ports))
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass


def main():
    parser = argparse.ArgumentParser(description="The launcher's local test CDN.")
    commands = parser.add_subparsers(dest="command", required=True)
    certs = commands.add_parser("make-certs")
    certs.add_argument("out_dir")
    server = commands.add_parser("serve")
    server.add_argument("--root", required=True)
    server.add_argument("--state-dir", required=True)
    server.add_argument("--cert", required=True)
    server.add_argument("--key", required=True)
    server.add_argument("--https-port", type=int, default=0)
    server.add_argument("--http-port", type=int, default=0)
    arguments = parser.parse_args()
    if arguments.command == "make-certs":
        make_certs(arguments.out_dir)
    else:
        serve(arguments)


if __name__ == "__main__":
    sys.exit(main())
