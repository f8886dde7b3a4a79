#!/usr/bin/python3
"""A stand-in for an OAuth 2.0 authorization server, over TLS on loopback:
answers POSTs to each path with the answers a script lists for it, in turn
(the last one again once they run out), and logs every request.

The script is a JSON object: for each path a list of answers, each
{"status": 400, "json": {...}} (a JSON body), {"status": 200, "raw": "text"}
(any body) or {"hang": true} (no answer at all); "delay": seconds before
an answer. Every request is appended
to the log as one JSON line: {"time": seconds (monotonic), "path": ...,
"form": {field: value}} (a GET's query in "form").

"/auth", when the script has it, is an authorization endpoint for GETs
(the browser's visit), taking the first entry of its list as its settings:
{"client_id": the one expected, "redirect": {extra fields}}. It checks
response_type=code, the client id, a redirect_uri on http://127.0.0.1,
a state and an S256 challenge, and answers 302 to the redirect_uri with a
fresh code and the state, the "redirect" fields added (or overriding:
{"error": "access_denied"} sends no code; "state" a forged one);
"tamper": true keeps a challenge other than the one sent. A POST to
/token with grant_type=authorization_code is then checked: the code
known, SHA-256 of code_verifier its challenge, the same redirect_uri; a
mismatch answers invalid_grant, a match the scripted /token answer.

    oauth_server.py --cert PEM --key KEY --script JSON --log FILE --port-file FILE
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import ssl
import threading
import time
import urllib.parse


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_request_of(self, path, form):
        with open(self.server.options.log, "a") as log:
            log.write(json.dumps({"time": time.monotonic(), "path": path, "form": form}) + "\n")

    def send_plain(self, status, text, headers=()):
        body = text.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        form = dict(urllib.parse.parse_qsl(query))
        server = self.server
        with server.lock:
            self.log_request_of(path, form)
            settings = server.script.get("/auth", [None])[0] if path == "/auth" else None
        if settings is None:
            self.send_plain(404, "no such path")
            return
        wrong = [name for name, good in (
            ("response_type", form.get("response_type") == "code"),
            ("client_id", form.get("client_id") == settings.get("client_id")),
            ("redirect_uri", form.get("redirect_uri", "").startswith("http://127.0.0.1:")),
            ("state", len(form.get("state", "")) >= 22),
            ("code_challenge", len(form.get("code_challenge", "")) == 43),
            ("code_challenge_method", form.get("code_challenge_method") == "S256"),
        ) if not good]
        if wrong:
            self.send_plain(400, "bad authorization request: " + " ".join(wrong))
            return
        with server.lock:
            code = "code-%d" % len(server.codes)
            server.codes[code] = {
                "challenge": "tampered" if settings.get("tamper") else form["code_challenge"],
                "redirect_uri": form["redirect_uri"]}
        fields = {"code": code, "state": form["state"]}
        fields.update(settings.get("redirect", {}))
        if "error" in fields:
            del fields["code"]
        location = form["redirect_uri"] + "?" + urllib.parse.urlencode(fields)
        self.send_plain(302, "signed in", [("Location", location)])

    def code_refused(self, form):
        """Why an authorization_code grant does not match its code, or None."""
        issued = self.server.codes.get(form.get("code"))
        if issued is None:
            return "unknown code"
        if challenge_of(form.get("code_verifier", "")) != issued["challenge"]:
            return "code_verifier does not match the challenge"
        if form.get("redirect_uri") != issued["redirect_uri"]:
            return "redirect_uri differs"
        return None

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode("utf-8")))
        server = self.server
        with server.lock:
            self.log_request_of(self.path, form)
            refused = (self.code_refused(form)
                       if form.get("grant_type") == "authorization_code" else None)
            if refused:
                answers = [{"status": 400, "json": {"error": "invalid_grant",
                                                    "error_description": refused}}]
            else:
                answers = server.script.get(self.path, [{"status": 404, "raw": "no such path"}])
            count = server.counts.get(self.path, 0)
            server.counts[self.path] = count + 1
            answer = answers[min(count, len(answers) - 1)]
        if answer.get("hang"):
            time.sleep(3600)
            return
        time.sleep(answer.get("delay", 0))
        body = (json.dumps(answer["json"]) if "json" in answer else answer["raw"]).encode()
        self.send_response(answer.get("status", 200))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.options = options
    server.lock = threading.Lock()
    server.counts = {}
    server.codes = {}
    with open(options.script) as script:
        server.script = json.load(script)
    open(options.log, "w").close()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(options.port_file + ".new", "w") as port:
        port.write(str(server.server_address[1]))
    os.rename(options.port_file + ".new", options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
