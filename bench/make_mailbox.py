#!/usr/bin/python3
"""Writes the benchmark's mailbox: COUNT messages whose sizes spread evenly on
a logarithmic scale from 1 KB to 1 MB (the same sizes on every run), plus one
message of 100 MB. Files go into DIR as a maildir's new/ folder expects them.

    make_mailbox.py DIR [COUNT]
"""
import os
import random
import sys

LINE = ("The quick brown fox jumps over the lazy dog while the collector relays "
        "mail.\r\n").encode()


def message(number, size):
    header = ("From: Sender %d <sender%d@partner.example.org>\r\n"
              "To: user%d@example.com\r\n"
              "Subject: benchmark message %d\r\n"
              "Message-Id: <bench-%d@partner.example.org>\r\n"
              "Date: Mon, 7 Dec 2026 09:00:00 +0000\r\n"
              "\r\n" % (number, number, number % 10, number, number)).encode()
    body = bytearray()
    while len(header) + len(body) < size:
        body += LINE
        if number % 7 == 0 and len(body) % 4096 < len(LINE):
            body += b"..a line that starts with a dot\r\n"
    return header + bytes(body)


def main():
    directory = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    os.makedirs(directory, exist_ok=True)
    sizes = random.Random(2026)
    total = 0
    for number in range(1, count + 1):
        size = int(1024 * 2 ** (10 * sizes.random()))
        data = message(number, size)
        total += len(data)
        with open(os.path.join(directory, "%06d.eml" % number), "wb") as out:
            out.write(data)
    big = message(count + 1, 100 * 1024 * 1024)
    total += len(big)
    with open(os.path.join(directory, "%06d.eml" % (count + 1)), "wb") as out:
        out.write(big)
    print("%d messages, %.1f MB" % (count + 1, total / 1e6))


if __name__ == "__main__":
    main()
