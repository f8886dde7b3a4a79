#!/usr/bin/python3
"""A real SMTP server for the tests and the demo (aiosmtpd).

Listens on 127.0.0.1, writes its port to --port-file once it accepts
connections, and stores every message it takes as a file per recipient under
--store (store/<recipient>/<n>.eml, the bytes exactly as received). With
--user and --password it requires AUTH LOGIN or PLAIN with those credentials.
With --tls CERT KEY it offers STARTTLS and requires it before anything else
(AUTH included); with --implicit-tls as well it speaks TLS from the start.
"""
import argparse
import itertools
import logging
import os
import signal
import socket
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

# The collector expects the classic AUTH LOGIN prompts; the library's own
# default prompts are "User Name" and "Password" with a trailing zero byte.
SMTP.AuthLoginUsernameChallenge = "Username:"
SMTP.AuthLoginPasswordChallenge = "Password:"


class Store:
    def __init__(self, directory):
        self.directory = directory
        self.counter = itertools.count(1)
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        if self.directory:
            for recipient in envelope.rcpt_tos:
                folder = os.path.join(self.directory, recipient.replace("/", "_"))
                os.makedirs(folder, exist_ok=True)
                with self.lock:
                    number = next(self.counter)
                path = os.path.join(folder, "%06d.eml" % number)
                with open(path, "wb") as message:
                    message.write(envelope.original_content)
        return "250 OK stored"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        good = (getattr(auth_data, "login", None) == user.encode()
                and getattr(auth_data, "password", None) == password.encode())
        return AuthResult(success=good, handled=False)
    return authenticate


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    # Plain-text AUTH is the point of these tests; the library's warnings about it are noise.
    warnings.simplefilter("ignore")
    logging.disable(logging.WARNING)
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--store", default="")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--implicit-tls", action="store_true")
    arguments = parser.parse_args()

    options = {}
    if arguments.user is not None:
        options = dict(auth_required=True, auth_require_tls=False,
                       authenticator=make_authenticator(arguments.user, arguments.password))
    if arguments.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(*arguments.tls)
        if arguments.implicit_tls:
            options["ssl_context"] = context
        else:
            options.update(tls_context=context, require_starttls=True)
    port = free_port()
    controller = Controller(Store(arguments.store), hostname="127.0.0.1", port=port,
                            data_size_limit=0, **options)
    controller.start()
    temporary = arguments.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write("%d\n" % port)
    os.replace(temporary, arguments.port_file)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
