#!/usr/bin/python3
"""A minimal SMTP sink for the benchmark: answers every command with success
and throws the message data away, reading it in large blocks so that the
sink itself is never what a relay waits for.

    fast_sink.py PORT_FILE [CERT KEY]

With a certificate and its key it speaks TLS from the start (implicit TLS).
"""
import socket
import socketserver
import ssl
import sys

END = b"\r\n.\r\n"


class Session(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.sendall(b"220 sink ready\r\n")
        # One buffer for every read: a fresh 1 MB object per read would cost
        # the sink a mapping of memory for each TLS record it decrypts.
        block = bytearray(1 << 20)

        def receive():
            count = sock.recv_into(block)
            return bytes(memoryview(block)[:count])

        pending = b""
        while True:
            while b"\r\n" not in pending:
                chunk = receive()
                if not chunk:
                    return
                pending += chunk
            line, pending = pending.split(b"\r\n", 1)
            word = line[:4].upper()
            if word == b"QUIT":
                sock.sendall(b"221 bye\r\n")
                return
            if word != b"DATA":
                sock.sendall(b"250 ok\r\n")
                continue
            sock.sendall(b"354 go ahead\r\n")
            kept = b"\r\n" + pending  # the data may end at once with "."
            while True:
                at = kept.find(END)
                if at >= 0:
                    pending = kept[at + len(END):]
                    break
                chunk = receive()
                if not chunk:
                    return
                kept = kept[-(len(END) - 1):] + chunk
            sock.sendall(b"250 taken\r\n")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    context = None

    def get_request(self):
        connection, address = super().get_request()
        if self.context is not None:
            connection = self.context.wrap_socket(connection, server_side=True)
        return connection, address


if __name__ == "__main__":
    with Server(("127.0.0.1", 0), Session) as server:
        if len(sys.argv) == 4:
            server.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            server.context.load_cert_chain(sys.argv[2], sys.argv[3])
        with open(sys.argv[1] + ".tmp", "w") as out:
            out.write("%d\n" % server.server_address[1])
        import os
        os.replace(sys.argv[1] + ".tmp", sys.argv[1])
        server.serve_forever()
