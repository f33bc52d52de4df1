#!/usr/bin/python3
"""An SMTP server on the loopback for the mail plug-in's tests.

smtp_sink.py OUT [--refuse N] [--silent]

Listens on 127.0.0.1 at a free port and writes that port to OUT/port.  Every
message that reaches DATA counts as one try (one line in OUT/tries); the
first N tries are refused with 451, the others accepted and written as
OUT/msg-K.eml (the raw bytes) and OUT/msg-K.json: the envelope, every header
(name and raw value), the decoded subject and the decoded text body.  With
--silent it accepts connections and never says a word.
"""
import asyncio
import email
import email.header
import email.policy
import json
import os
import socket
import sys
import threading
import time


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def silent(out):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    write_atomic(os.path.join(out, "port"), str(s.getsockname()[1]).encode())
    held = []
    while True:
        conn, _ = s.accept()
        held.append(conn)
        with open(os.path.join(out, "tries"), "a") as f:
            f.write("connect\n")


class Handler:
    def __init__(self, out, refuse):
        self.out, self.refuse, self.tries, self.kept = out, refuse, 0, 0

    async def handle_DATA(self, server, session, envelope):
        self.tries += 1
        with open(os.path.join(self.out, "tries"), "a") as f:
            f.write(",".join(envelope.rcpt_tos) + "\n")
        if self.tries <= self.refuse:
            return "451 4.3.0 Try again later"
        self.kept += 1
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        subject = str(email.header.make_header(email.header.decode_header(msg.get("Subject", ""))))
        body = msg.get_payload(decode=True).decode("utf-8")
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "headers": [[k, v] for k, v in msg.items()],
            "subject": subject,
            "body": body,
            "content_type": msg.get("Content-Type", ""),
        }
        base = os.path.join(self.out, "msg-%d" % self.kept)
        write_atomic(base + ".eml", raw)
        write_atomic(base + ".json", json.dumps(record).encode())
        return "250 OK"


async def serve(out, refuse):
    from aiosmtpd.smtp import SMTP
    handler = Handler(out, refuse)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, decode_data=False), "127.0.0.1", 0)
    write_atomic(os.path.join(out, "port"), str(server.sockets[0].getsockname()[1]).encode())
    await server.serve_forever()


def main():
    out = sys.argv[1]
    refuse = 0
    if "--refuse" in sys.argv:
        refuse = int(sys.argv[sys.argv.index("--refuse") + 1])
    if "--silent" in sys.argv:
        silent(out)
    else:
        asyncio.run(serve(out, refuse))


if __name__ == "__main__":
    main()
