#!/usr/bin/python3
"""The limit the collector is measured against: a bare client that does only
the unavoidable work, with large reads and writes.

    bare_client.py retr PORT USER PASSWORD   # RETR every message, keep nothing
    bare_client.py send PORT DIR             # send every message of DIR to an SMTP server
"""
import os
import socket
import sys


def read_until(sock, pending, end):
    """Reads up to and with end; returns what came before it (only as much
    as a short reply needs) and what came after. Long data is not kept: only
    the last bytes are searched, so a 100 MB message costs one pass."""
    kept = pending
    searched = 0
    while True:
        at = kept.find(end, max(0, searched - len(end)))
        if at >= 0:
            return kept[:at + len(end)], kept[at + len(end):]
        searched = len(kept)
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise SystemExit("connection closed")
        if len(kept) > 4096:
            kept = kept[-len(end):]
            searched = len(kept)
        kept += chunk


def retr(port, user, password):
    sock = socket.create_connection(("127.0.0.1", port))
    pending = b""
    _, pending = read_until(sock, pending, b"\r\n")
    for command in ("USER " + user, "PASS " + password, "STAT"):
        sock.sendall(command.encode() + b"\r\n")
        reply, pending = read_until(sock, pending, b"\r\n")
    count = int(reply.split()[1])
    for number in range(1, count + 1):
        sock.sendall(b"RETR %d\r\n" % number)
        _, pending = read_until(sock, pending, b"\r\n.\r\n")
    sock.sendall(b"QUIT\r\n")


def send(port, directory):
    messages = []
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        stuffed = data.replace(b"\r\n.", b"\r\n..")
        if stuffed.startswith(b"."):
            stuffed = b"." + stuffed
        messages.append(stuffed + b".\r\n")
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    _, pending = read_until(sock, pending, b"\r\n")
    sock.sendall(b"HELO bench\r\n")
    _, pending = read_until(sock, pending, b"\r\n")
    for data in messages:
        sock.sendall(b"MAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.com>\r\nDATA\r\n")
        for _ in range(3):
            _, pending = read_until(sock, pending, b"\r\n")
        sock.sendall(data)
        _, pending = read_until(sock, pending, b"\r\n")
    sock.sendall(b"QUIT\r\n")


if __name__ == "__main__":
    if sys.argv[1] == "retr":
        retr(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        send(int(sys.argv[2]), sys.argv[3])
