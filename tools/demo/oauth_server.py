"""A stand-in for the maker's OAuth API below "/tervak/oauth/yandex", over
HTTPS on 127.0.0.1, for the demo and the end-to-end tests.

    GET BASE/start?state=S    the sign-in page the launcher opens in the
                              browser: it signs the demo player in at once
                              and redirects (302) to
                              tervak://oauth/yandex/complete?state=S
    GET BASE/result?state=S   what the launcher polls: 200 with the player's
                              token and Yandex profile once S has been
                              through the start page, 202 "pending" before

The state directory holds ports.json ({"https": port, "pid": pid}) once the
listener is bound, requests.jsonl (one line a request, tokens left out) and,
written by a test, oauth.json with optional switches:
    {"result_status": 500, "result_body": {...}}  answer every result so
    {"auto_complete": false}  the start page shows a sign-in form instead of
                              redirecting; its button completes the sign-in
"""

import html
import http.server
import json
import os
import re
import secrets
import ssl
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import cdn_server  # noqa: E402  (the test CDN's certificates and atomic writes)

BASE_PATH = "/tervak/oauth/yandex"
DEEP_LINK = "tervak://oauth/yandex/complete?state="
STATE = re.compile(r"^[0-9A-Fa-f]{64}$")

PLAYER = {
    "id": "1130000000000001",
    "login": "demo.player",
    "displayName": "Демо Игрок",
    "realName": "Демо Игрок",
    "defaultEmail": "demo.player@example.invalid",
    "avatarUrl": None,
}

FORM = """<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>Вход — демо</title></head>
<body style="font-family: sans-serif; background: #15171c; color: #eee; text-align: center; padding-top: 15vh">
<h1>Демо-вход через Яндекс</h1>
<p>Это демо-сервер лаунчера: настоящий аккаунт не нужен.</p>
<form method="get" action="{action}"><input type="hidden" name="state" value="{state}">
<input type="hidden" name="confirm" value="1">
<button style="font-size: 1.2em; padding: .6em 2em">Войти как «{name}»</button></form>
</body></html>
"""


class OAuthState:
    def __init__(self, state_dir):
        self.state_dir = state_dir
        self.lock = threading.Lock()
        self.completed = {}
        self.log_file = open(os.path.join(state_dir, "requests.jsonl"), "a", encoding="utf-8")

    def switches(self):
        try:
            with open(os.path.join(self.state_dir, "oauth.json"), encoding="utf-8") as source:
                return json.load(source)
        except (OSError, ValueError):
            return {}

    def complete(self, state):
        with self.lock:
            # One token per sign-in, as a real server issues: nothing built in.
            self.completed.setdefault(state.lower(), "demo-" + secrets.token_hex(16))

    def token_of(self, state):
        with self.lock:
            return self.completed.get(state.lower())

    def log(self, entry):
        with self.lock:
            self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.log_file.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TervakDemoOAuth/1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query)
        state = (query.get("state") or [""])[0]
        oauth = self.server.oauth
        oauth.log({"method": "GET", "path": split.path, "state": state, "time": time.time()})
        if split.path == BASE_PATH + "/start":
            return self.start(state, query)
        if split.path == BASE_PATH + "/result":
            return self.result(state)
        self.send_json(404, {"ok": False, "error": "not_found", "message": "Неизвестный адрес"})

    def start(self, state, query):
        if not STATE.match(state):
            return self.send_text(400, "text/plain; charset=utf-8", "Некорректный state\n")
        switches = self.server.oauth.switches()
        if switches.get("auto_complete", True) or query.get("confirm") == ["1"]:
            self.server.oauth.complete(state)
            link = DEEP_LINK + state
            body = '<!doctype html><meta charset="utf-8"><a href="%s">Вернуться в лаунчер</a>\n' % html.escape(link)
            return self.send_text(302, "text/html; charset=utf-8", body, {"Location": link})
        page = FORM.format(action=html.escape(BASE_PATH + "/start"), state=html.escape(state),
                           name=html.escape(PLAYER["displayName"]))
        self.send_text(200, "text/html; charset=utf-8", page)

    def result(self, state):
        switches = self.server.oauth.switches()
        if "result_status" in switches:
            return self.send_json(int(switches["result_status"]), switches.get("result_body", {"ok": False}))
        if not STATE.match(state):
            return self.send_json(400, {"ok": False, "error": "invalid_state", "message": "Некорректный state"})
        token = self.server.oauth.token_of(state)
        if token is None:
            return self.send_json(202, {"ok": False, "status": "pending"})
        self.send_json(200, {"ok": True, "userName": PLAYER["displayName"], "auth": token, "yandex": PLAYER,
                             "status": None, "error": None, "message": None})

    def send_json(self, status, document):
        self.send_text(status, "application/json", json.dumps(document, ensure_ascii=False))

    def send_text(self, status, kind, text, headers=None):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)


class Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, oauth, tls_context, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.oauth = oauth
        self.tls_context = tls_context

    def get_request(self):
        connection, address = self.socket.accept()
        return self.tls_context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass


def serve(state_dir, cert, key, port=0):
    """Serves on `port` where it is free, else on any free port."""
    os.makedirs(state_dir, exist_ok=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    oauth = OAuthState(state_dir)
    listener = cdn_server.listener_at(port, lambda wanted: Listener(oauth, context, wanted))
    cdn_server.write_atomically(os.path.join(state_dir, "ports.json"),
                                json.dumps({"https": listener.server_address[1], "pid": os.getpid()}))
    try:
        listener.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
