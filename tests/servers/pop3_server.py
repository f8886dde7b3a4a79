#!/usr/bin/python3
"""A private Dovecot POP3 server for the tests, the demo and the benchmark.

    pop3_server.py --dir DIR --port-file FILE --user NAME:PASSWORD [--user ...]
                   [--tls CERT KEY] [--listen ADDRESS]
                   [--oauth2-key BASE64 [--oauth2-mechanisms "xoauth2 oauthbearer"]
                    [--oauth2-audience-setting client_id|scope]]

Writes a configuration under DIR, creates a maildir DIR/mail/NAME for each
user, starts Dovecot in the foreground on a free loopback port and writes
that port to FILE once the server accepts connections. Messages are dropped
into a mailbox by writing files into DIR/mail/NAME/new/ (owned by the dovecot
user). Stops Dovecot on SIGTERM. With --tls (a PEM certificate chain and its
key) STLS is offered on that port and POP3 over implicit TLS listens on a
second port, written to FILE after the first, on a line of its own.

With --oauth2-key (the standard Base64 of the key's bytes) Dovecot also
takes bearer tokens: HS256-signed JWTs of that key, issued by ISSUER for the
audience AUDIENCE, whose "sub" is the user; it checks them itself, without
an HTTP endpoint. Which setting makes it check the audience depends on the
build (client_id, or scope on older ones). A refused log-in is never held
back (the nodelay passdb), so that refusals may follow each other quickly.
"""
import argparse
import os
import pwd
import signal
import socket
import subprocess
import sys
import time

ISSUER = "https://issuer.example.test"
AUDIENCE = "gannet-test"

CONFIG = """\
base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
listen = {listen}
protocols = pop3
{ssl}
disable_plaintext_auth = no
auth_mechanisms = plain apop {oauth2_mechanisms}
first_valid_uid = 100
mail_location = maildir:{dir}/mail/%u
pop3_uidl_format = %08Xu%08Xv
{oauth2_passdbs}
passdb {{
  driver = passwd-file
  {password_mechanisms}
  args = scheme=PLAIN username_format=%u {dir}/passwd
}}
userdb {{
  driver = static
  args = uid=dovecot gid=dovecot home={dir}/mail/%u
}}
service auth {{
  user = root
}}
service pop3-login {{
  inet_listener pop3 {{
    port = {port}
  }}
  inet_listener pop3s {{
    port = {tls_port}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
"""


OAUTH2_PASSDBS = """\
passdb {{
  driver = passwd-file
  args = username_format=%{{rip}} {dir}/nodelay
  default_fields = noauthenticate=y
}}
passdb {{
  driver = oauth2
  mechanisms = {mechanisms}
  args = {dir}/oauth2.conf.ext
}}"""

OAUTH2_SETTINGS = """\
introspection_mode = local
local_validation_key_dict = fs:posix:prefix={dir}/keys/
username_attribute = sub
issuers = {issuer}
{audience_setting} = {audience}
"""


def write_oauth2(directory, key, mechanisms, audience_setting):
    """The oauth2 passdb's settings and key; the passdbs for the configuration."""
    with open(directory + "/nodelay", "w") as nodelay:
        nodelay.write("127.0.0.1:::::::nodelay=yes\n")
    with open(directory + "/oauth2.conf.ext", "w") as settings:
        settings.write(OAUTH2_SETTINGS.format(dir=directory, issuer=ISSUER, audience=AUDIENCE,
                                              audience_setting=audience_setting))
    os.makedirs(directory + "/keys/default/HS256", exist_ok=True)
    with open(directory + "/keys/default/HS256/default", "w") as stored:
        stored.write(key)
    return OAUTH2_PASSDBS.format(dir=directory, mechanisms=mechanisms)


def free_port(address):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family) as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def wait_for(address, port, server, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if server.poll() is not None:
            return False
        try:
            with socket.create_connection((address, port), timeout=1) as probe:
                if probe.recv(64).startswith(b"+OK"):
                    return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--listen", default="127.0.0.1", help="the address, such as ::1")
    parser.add_argument("--oauth2-key")
    parser.add_argument("--oauth2-mechanisms", default="xoauth2 oauthbearer")
    parser.add_argument("--oauth2-audience-setting", default="client_id")
    arguments = parser.parse_args()

    directory = os.path.abspath(arguments.dir)
    dovecot = pwd.getpwnam("dovecot")
    os.makedirs(directory + "/mail", exist_ok=True)
    with open(directory + "/passwd", "w") as passwd:
        for user in arguments.user:
            name, password = user.split(":", 1)
            passwd.write("%s:{PLAIN}%s\n" % (name, password))
            for sub in ("new", "cur", "tmp"):
                os.makedirs("%s/mail/%s/%s" % (directory, name, sub), exist_ok=True)
    for root, folders, files in os.walk(directory + "/mail"):
        for entry in [root] + [os.path.join(root, f) for f in folders + files]:
            os.chown(entry, dovecot.pw_uid, dovecot.pw_gid)
    # The mail processes run as the dovecot user: every directory on the way
    # to the maildirs must let it through (temporary directories do not).
    path = directory
    while path != "/":
        mode = os.stat(path).st_mode
        if mode & 0o001 == 0:
            os.chmod(path, (mode & 0o7777) | 0o011)
        path = os.path.dirname(path)
    port = free_port(arguments.listen)
    tls_port = free_port(arguments.listen) if arguments.tls else 0
    ssl = "ssl = no"
    if arguments.tls:
        ssl = "ssl = yes\nssl_cert = <%s\nssl_key = <%s" % tuple(map(os.path.abspath, arguments.tls))
    oauth2_mechanisms, oauth2_passdbs, password_mechanisms = "", "", ""
    if arguments.oauth2_key:
        password_mechanisms = "mechanisms = plain login apop"
        oauth2_mechanisms = arguments.oauth2_mechanisms
        oauth2_passdbs = write_oauth2(directory, arguments.oauth2_key,
                                      arguments.oauth2_mechanisms,
                                      arguments.oauth2_audience_setting)
    with open(directory + "/dovecot.conf", "w") as config:
        config.write(CONFIG.format(dir=directory, port=port, tls_port=tls_port, ssl=ssl,
                                   listen=arguments.listen, oauth2_mechanisms=oauth2_mechanisms,
                                   oauth2_passdbs=oauth2_passdbs,
                                   password_mechanisms=password_mechanisms))

    server = subprocess.Popen(["dovecot", "-c", directory + "/dovecot.conf", "-F"])
    signal.signal(signal.SIGTERM, lambda *_: server.terminate())
    if not wait_for(arguments.listen, port, server):
        server.terminate()
        sys.exit("dovecot did not start; see %s/dovecot.log" % directory)
    temporary = arguments.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write("%d\n" % port)
        if arguments.tls:
            out.write("%d\n" % tls_port)
    os.replace(temporary, arguments.port_file)
    sys.exit(server.wait())


if __name__ == "__main__":
    main()
