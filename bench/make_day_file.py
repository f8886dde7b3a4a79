#!/usr/bin/python3
"""Writes a realistic day file for the viewer benchmark.

make_day_file.py PATH MEGABYTES

Lines in both writer layouts ("%-9s%c ..." of the collector and
"%-8s %c ..." of the viewer's own writer), every type letter, lines of 40 to
300 characters (most of them short, as in a busy day log: about 16 million
lines to the gigabyte) and, now and then, a line of tens of kilobytes; the
times run through one day. The same arguments always give the same file.
"""
import random
import sys

PROGRAMS = [("gannet", 9), ("harbor", 9), ("tideview", 8)]
LETTERS = "IIIIIIWWEE**!D<>~S"
PREFIX = 31  # name and letter, time, thread and the blanks between
WORDS = ("message delivered to account server socket error relayed mailbox "
         "connection retrying collecting unread messages delete expired smtp "
         "pop3 recipient refused timeout worker thread session stored").split()


def text(rng, length):
    words = []
    size = 0
    while size < length:
        word = rng.choice(WORDS)
        words.append(word)
        size += len(word) + 1
    return " ".join(words)[:length]


def main():
    path, megabytes = sys.argv[1], int(sys.argv[2])
    target = megabytes * 1024 * 1024
    rng = random.Random(1234)
    written = 0
    second = 0
    with open(path, "wb") as out:
        batch = []
        while written < target:
            name, width = rng.choice(PROGRAMS)
            letter = rng.choice(LETTERS)
            if rng.random() > 0.0001:
                length = min(300, 40 + int(rng.expovariate(1 / 27))) - PREFIX - 2
            else:
                length = rng.randint(10000, 60000)
            second = min(second + (1 if rng.random() < 0.01 else 0), 86399)
            prefix = "%-9s%c" % (name, letter) if width == 9 else "%-8s %c" % (name, letter)
            line = "%s %02d:%02d:%02d 0x%08x %s\r\n" % (
                prefix, second // 3600, second // 60 % 60, second % 60,
                rng.randint(1, 8) * 0x1a4, text(rng, length))
            data = line.encode("latin-1")
            batch.append(data)
            written += len(data)
            if len(batch) >= 10000:
                out.write(b"".join(batch))
                batch = []
        out.write(b"".join(batch))


if __name__ == "__main__":
    main()
