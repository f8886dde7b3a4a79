#!/usr/bin/python3
"""A real SMTP server for the tests and the demo (aiosmtpd).

Listens on 127.0.0.1, writes its port to --port-file once it accepts
connections, and stores every message it takes as a file per recipient under
--store (store/<recipient>/<n>.eml, the bytes exactly as received). With
--user and --password it requires AUTH LOGIN or PLAIN with those credentials.
With --tls CERT KEY it offers STARTTLS and requires it before anything else
(AUTH included); with --implicit-tls as well it speaks TLS from the start.
With --oauth-user and --oauth-token it requires AUTH XOAUTH2 or OAUTHBEARER
(those --oauth-mechanisms names) with that user and bearer token; a wrong
one gets the mechanism's error report as a challenge, and a client that
answers it wrongly is told so in the final refusal.
"""
import argparse
import collections
import itertools
import logging
import os
import signal
import socket
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult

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


class OAuthStore(Store):
    """A store whose server takes OAuth 2.0 log-ins. Only the two mechanism
    methods start with "auth_": the server offers every such attribute."""

    def __init__(self, directory, user, token):
        super().__init__(directory)
        self.user = user.encode()
        self.token = token.encode()

    async def auth_XOAUTH2(self, server, args):
        expected = b"user=%s\x01auth=Bearer %s\x01\x01" % (self.user, self.token)
        report = b'{"status":"401","schemes":"bearer","scope":"mail"}'
        return await self.check(server, args, expected, report, b"")

    async def auth_OAUTHBEARER(self, server, args):
        host, port = server.transport.get_extra_info("sockname")[:2]
        expected = (b"n,a=%s,\x01host=%s\x01port=%d\x01auth=Bearer %s\x01\x01"
                    % (self.user, host.encode(), port, self.token))
        return await self.check(server, args, expected, b'{"status":"invalid_token"}', b"\x01")

    @staticmethod
    async def check(server, args, expected, report, answer):
        response = await server.challenge_auth("") if len(args) < 2 else None
        if response is MISSING:
            return AuthResult(success=False, handled=True)
        if response == expected:
            return AuthResult(success=True)
        answered = await server.challenge_auth(report)
        if answered is MISSING:
            return AuthResult(success=False, handled=True)
        if answered != answer:
            return AuthResult(success=False, handled=False,
                              message="535 5.7.8 wrong answer to the error report")
        return AuthResult(success=False, handled=False)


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
    parser.add_argument("--oauth-user")
    parser.add_argument("--oauth-token")
    parser.add_argument("--oauth-mechanisms", default="XOAUTH2 OAUTHBEARER")
    arguments = parser.parse_args()

    options = {}
    handler = Store(arguments.store)
    if arguments.user is not None:
        options = dict(auth_required=True, auth_require_tls=False,
                       authenticator=make_authenticator(arguments.user, arguments.password))
    if arguments.oauth_token is not None:
        handler = OAuthStore(arguments.store, arguments.oauth_user, arguments.oauth_token)
        offered = arguments.oauth_mechanisms.split()
        options = dict(auth_required=True, auth_require_tls=False,
                       auth_exclude_mechanism=["LOGIN", "PLAIN"] +
                       [m for m in ("XOAUTH2", "OAUTHBEARER") if m not in offered])
        # Real tokens run to several kilobytes on one line.
        SMTP.line_length_limit = SMTP.command_size_limit = 12290
        SMTP.command_size_limits = collections.defaultdict(lambda: 12290)
    if arguments.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(*arguments.tls)
        if arguments.implicit_tls:
            options["ssl_context"] = context
        else:
            options.update(tls_context=context, require_starttls=True)
    port = free_port()
    controller = Controller(handler, hostname="127.0.0.1", port=port,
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
