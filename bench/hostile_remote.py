#!/usr/bin/python3
"""A hostile remote system for the viewer's limits benchmark: takes any
log-in and then misbehaves in one way until the viewer closes the connection.

hostile_remote.py --port-file FILE MODE

MODE is one of
  listing-of-empty-lines   a listing of 100 MB of empty lines, never ended
  line-without-end         a day of 1 GiB without a line end
  endless-lines            a day of short lines without end
Prints how many bytes it sent once the viewer has closed the connection.
"""
import socket
import sys

CHUNK = 1 << 16


def line(conn):
    data = b""
    while not data.endswith(b"\r\n"):
        byte = conn.recv(1)
        if not byte:
            raise ConnectionError
        data += byte
    return data[:-2].decode("latin-1")


def pour(conn, chunk, limit):
    sent = 0
    try:
        while limit is None or sent < limit:
            conn.sendall(chunk)
            sent += len(chunk)
    except OSError:
        pass
    return sent


def main():
    port_file, mode = sys.argv[2], sys.argv[3]
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    with open(port_file, "w") as out:
        out.write(str(server.getsockname()[1]))
    conn, peer = server.accept()
    conn.sendall(b"+OK hostile <1.2@bench>\r\n")
    line(conn)
    conn.sendall(b"+OK\r\n")
    line(conn)
    conn.sendall(b"+OK\r\n")
    line(conn)
    if mode == "listing-of-empty-lines":
        sent = pour(conn, b"\r\n" * (CHUNK // 2), 100 << 20)
        print("sent %d bytes" % sent)
        return
    conn.sendall(b"HB261212.log\r\n.\r\n")
    port = int(line(conn).split()[-1])
    conn.sendall(b"+OK 0\r\n")
    data = socket.create_connection((peer[0], port))
    if mode == "line-without-end":
        sent = pour(data, b"x" * CHUNK, 1 << 30)
    else:
        sent = pour(data, (b"harbor   I 10:00:00 0x00000001 " + b"y" * 30 + b"\r\n") * 1000, None)
    print("sent %d bytes" % sent)


if __name__ == "__main__":
    main()
