#!/usr/bin/python3
"""A stand-in for a remote system whose day logs tideview shows in remote
mode: serves the day files of a directory over the viewer's remote protocol.

Command connection (lines end in CR LF): a greeting (with a challenge in
angle brackets unless --no-challenge), then "AUTH <md5 hex of challenge and
password>" or "PASS <password scrambled with the key 'pebbles'>", "FILT <hex
type mask>", "LIST" (the file names, then "."), and "SEND <name> <port>":
the reply "+OK <size>", then a connection back to that port on the client's
address carrying the file's lines of the chosen types. That connection stays
open and carries whatever is appended to the file later. When the client
closes it, "+OK closed" follows on the command connection.

Told by files in --control-dir: every command received is appended to the
file "commands" there (the log-in line as "AUTH" or "PASS" alone, and
"(closed)" when the viewer has closed the command connection); a file "say" holds a line to send on every
command connection (such as "+DAY 021212" or "-RESTART"); it is removed once
sent. Misbehaviour on request: --refuse-login, --never-connect-back,
--close-after-bytes N (the data connection closed N bytes into a file),
--list-comment (a comment line in the listing), --intruder ADDRESS (before
each connection back, another connects to the data port from ADDRESS, such
as 127.0.0.2, and offers a forged line). --ipv6 listens on ::1 instead of
127.0.0.1.

    remote_log_server.py --dir DIR [--port N | --port-file FILE] [--password PW] ...
"""
import argparse
import hashlib
import os
import socket
import socketserver
import threading
import time

TYPE_BITS = {"I": 2, "W": 4, "E": 8, "*": 16, "!": 32}
TYPE_COLUMN = 9


def scramble(text, key):
    """The credential scrambler: two upper-case hex digits per character."""
    out, i = "", 0
    for byte in text.encode("latin-1"):
        out += "%02X" % (((byte + key[i]) % 256) ^ key[(i + 1) % len(key)])
        i = (i + 2) % len(key)
    return out


def wanted(line, mask):
    """Whether a line (bytes) is of a type the mask asks for."""
    if mask & 1:
        return True
    if len(line) <= TYPE_COLUMN:
        return False
    return bool(mask & TYPE_BITS.get(chr(line[TYPE_COLUMN]), 0))


def filtered(data, mask):
    return b"".join(line for line in data.splitlines(keepends=True) if wanted(line, mask))


class Session(socketserver.StreamRequestHandler):
    def send_line(self, text):
        with self.lock:
            self.wfile.write(text.encode("latin-1") + b"\r\n")
            self.wfile.flush()

    def handle(self):
        options = self.server.options
        self.lock = threading.Lock()
        self.data = None
        self.mask = 1
        challenge = "<%d.%d@stand-in>" % (os.getpid(), int(time.time()))
        greeting = "+OK remote log server ready"
        self.send_line(greeting if options.no_challenge else greeting + " " + challenge)
        if not self.log_in(challenge):
            return
        self.server.sessions.add(self)
        try:
            self.serve_commands()
        finally:
            self.server.sessions.discard(self)
            self.close_data()
            self.record("(closed)")

    def log_in(self, challenge):
        options = self.server.options
        line = self.rfile.readline().decode("latin-1").rstrip("\r\n")
        self.record(line.split(" ")[0])
        if options.no_challenge:
            expected = "PASS " + scramble(options.password, b"pebbles")
        else:
            digest = hashlib.md5((challenge + options.password).encode("latin-1")).hexdigest()
            expected = "AUTH " + digest
        if options.refuse_login or line != expected:
            self.send_line("-ERR log-in refused")
            return False
        self.send_line("+OK logged in")
        return True

    def record(self, line):
        if self.server.options.control_dir:
            with open(os.path.join(self.server.options.control_dir, "commands"), "a") as out:
                out.write(line + "\n")

    def serve_commands(self):
        for raw in self.rfile:
            line = raw.decode("latin-1").rstrip("\r\n")
            self.record(line)
            words = line.split(" ")
            command = words[0].upper()
            if command == "FILT" and len(words) == 2:
                self.mask = int(words[1], 16)
                self.send_line("+OK filter %x" % self.mask)
            elif command == "LIST":
                if self.server.options.list_comment:
                    self.send_line("# day files of the stand-in")
                for name in sorted(os.listdir(self.server.options.dir)):
                    self.send_line(name)
                self.send_line(".")
            elif command == "SEND" and len(words) == 3:
                self.start_transfer(words[1], int(words[2]))
            else:
                self.send_line("-ERR unknown command")

    def day_path(self, name):
        """The day file of that name, case ignored as on the remote system."""
        directory = self.server.options.dir
        for found in os.listdir(directory):
            if found.lower() == name.lower():
                return os.path.join(directory, found)
        return os.path.join(directory, os.path.basename(name))

    def start_transfer(self, name, port):
        self.close_data()
        path = self.day_path(name)
        try:
            with open(path, "rb") as day:
                content = day.read()
        except OSError:
            self.send_line("-ERR no such file")
            return
        body = filtered(content, self.mask)
        self.send_line("+OK %d" % len(body))
        if self.server.options.never_connect_back:
            return
        if self.server.options.intruder:
            self.intrude(port)
        data = socket.create_connection((self.client_address[0], port))
        self.data = data
        threading.Thread(target=self.feed, args=(data, path, body, len(content)),
                         daemon=True).start()

    def intrude(self, port):
        """A peer at another address connects first and offers a forged line."""
        intruder = socket.create_connection((self.client_address[0], port),
                                            source_address=(self.server.options.intruder, 0))
        try:
            intruder.sendall(b"forged   E 00:00:00 0x00000000 not from the remote system\r\n")
            intruder.settimeout(5)
            intruder.recv(1)  # until the viewer turns it away
        except OSError:
            pass
        finally:
            intruder.close()

    def feed(self, data, path, body, offset):
        """Sends the file, then what is appended to it, until either side closes."""
        limit = self.server.options.close_after_bytes
        closed_by_client = False
        try:
            if limit is not None:
                data.sendall(body[:limit])
                data.close()
                return
            data.sendall(body)
            data.settimeout(0.05)
            while True:
                try:
                    if data.recv(1) == b"":
                        closed_by_client = True
                        break
                except socket.timeout:
                    pass
                with open(path, "rb") as day:
                    day.seek(offset)
                    more = day.read()
                # Only whole lines are passed on; a part line waits for its end.
                whole = more[: more.rfind(b"\n") + 1]
                if whole:
                    offset += len(whole)
                    data.sendall(filtered(whole, self.mask))
        except OSError:
            pass
        finally:
            data.close()
            if self.data is data:
                self.data = None
            if closed_by_client:
                try:
                    self.send_line("+OK closed")
                except (OSError, ValueError):  # the command connection went first
                    pass

    def close_data(self):
        if self.data is not None:
            try:
                self.data.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def relay_control_lines(server):
    """Sends the line of control-dir/say on every command connection."""
    path = os.path.join(server.options.control_dir, "say")
    while True:
        time.sleep(0.05)
        try:
            with open(path) as request:
                line = request.read().strip("\r\n")
            os.remove(path)
        except OSError:
            continue
        for session in list(server.sessions):
            try:
                session.send_line(line)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=0, help="0: one the system chooses")
    parser.add_argument("--port-file", help="where the port listened on is written")
    parser.add_argument("--password", default="")
    parser.add_argument("--no-challenge", action="store_true")
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--never-connect-back", action="store_true")
    parser.add_argument("--close-after-bytes", type=int)
    parser.add_argument("--list-comment", action="store_true")
    parser.add_argument("--intruder")
    parser.add_argument("--control-dir")
    parser.add_argument("--ipv6", action="store_true")
    options = parser.parse_args()

    socketserver.ThreadingTCPServer.allow_reuse_address = True
    if options.ipv6:
        socketserver.ThreadingTCPServer.address_family = socket.AF_INET6
    server = socketserver.ThreadingTCPServer(("::1" if options.ipv6 else "127.0.0.1",
                                              options.port), Session)
    server.daemon_threads = True
    server.options = options
    server.sessions = set()
    if options.control_dir:
        threading.Thread(target=relay_control_lines, args=(server,), daemon=True).start()
    if options.port_file:
        with open(options.port_file + ".tmp", "w") as out:
            out.write(str(server.server_address[1]))
        os.rename(options.port_file + ".tmp", options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
