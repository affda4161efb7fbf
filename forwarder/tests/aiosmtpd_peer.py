# An independent SMTP server for the forwarder's tests, on aiosmtpd (run with
# Debian's /usr/bin/python3). It listens on 127.0.0.1 with a free port, writes
# the port into OUT/port, every accepted mail into OUT/mail<n> (its bytes after
# aiosmtpd's own unstuffing) and its envelope into OUT/env<n> as
# "from|rcpt,rcpt|authenticated". It stops by itself after --lifetime seconds.
#
#   --user U --password P   AUTH LOGIN required with these credentials
#   --pop-log FILE --pop-user U
#                           MAIL FROM refused until FILE (a dovecot log) shows
#                           a POP3 log-in of U: POP before SMTP
import argparse
import asyncio
import os

from aiosmtpd.smtp import SMTP, AuthResult

parser = argparse.ArgumentParser()
parser.add_argument("out")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--pop-log")
parser.add_argument("--pop-user")
parser.add_argument("--lifetime", type=float, default=120)
args = parser.parse_args()
count = 0


def write_atomically(name, data):
    path = os.path.join(args.out, name)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.rename(path + ".tmp", path)


def pop_logged_in():
    try:
        with open(args.pop_log, encoding="utf-8", errors="replace") as f:
            return ("Login: user=<%s>" % args.pop_user) in f.read()
    except OSError:
        return False


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if args.pop_log and not pop_logged_in():
            return "530 5.7.0 POP before SMTP: log in by POP3 first"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 2.1.0 OK"

    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        env = "%s|%s|%s" % (envelope.mail_from, ",".join(envelope.rcpt_tos), session.authenticated)
        write_atomically("env%d" % count, env.encode("utf-8"))
        write_atomically("mail%d" % count, envelope.original_content)
        return "250 2.0.0 stored"


def authenticator(server, session, envelope, mechanism, data):
    ok = mechanism == "LOGIN" and data.login == args.user.encode() and data.password == args.password.encode()
    return AuthResult(success=ok, handled=False)


async def main():
    auth = {}
    if args.user is not None:
        auth = dict(authenticator=authenticator, auth_required=True, auth_require_tls=False)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Handler(), hostname="aiosmtpd.test", **auth), "127.0.0.1", 0)
    write_atomically("port", str(server.sockets[0].getsockname()[1]).encode())
    await asyncio.sleep(args.lifetime)


asyncio.run(main())
