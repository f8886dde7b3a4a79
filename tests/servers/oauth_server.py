#!/usr/bin/python3
"""A stand-in for an OAuth 2.0 authorization server, over TLS on loopback:
answers POSTs to each path with the answers a script lists for it, in turn
(the last one again once they run out), and logs every request.

The script is a JSON object: for each path a list of answers, each
{"status": 400, "json": {...}} (a JSON body), {"status": 200, "raw": "text"}
(any body) or {"hang": true} (no answer at all); "delay": seconds before
an answer. Every request is appended
to the log as one JSON line: {"time": seconds (monotonic), "path": ...,
"form": {field: value}}.

    oauth_server.py --cert PEM --key KEY --script JSON --log FILE --port-file FILE
"""
import argparse
import http.server
import json
import os
import ssl
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode("utf-8")))
        server = self.server
        with server.lock:
            with open(server.options.log, "a") as log:
                log.write(json.dumps({"time": time.monotonic(), "path": self.path,
                                      "form": form}) + "\n")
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
