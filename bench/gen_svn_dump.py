#!/usr/bin/env python3
"""Writes a Subversion dump stream to standard output: REVISIONS revisions
(default 2000) over FILES files (default 500) below trunk, each changing,
adding or removing a few files, with a copy of trunk to a branch every 250
revisions (so directory copies of growing trees are part of the load)."""
import random
import sys

revisions = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
files = int(sys.argv[2]) if len(sys.argv) > 2 else 500
rnd = random.Random(1)
out = sys.stdout.buffer


def props(pairs):
    b = b""
    for k, v in pairs:
        b += b"K %d\n%s\nV %d\n%s\n" % (len(k), k, len(v), v)
    return b + b"PROPS-END\n"


def revision(n, log, date):
    p = props([(b"svn:log", log), (b"svn:author", b"user%d" % (n % 5)), (b"svn:date", date)])
    out.write(b"Revision-number: %d\nProp-content-length: %d\nContent-length: %d\n\n" % (n, len(p), len(p)))
    out.write(p + b"\n")


def node(path, kind, action, text=None, copy=None):
    out.write(b"Node-path: %s\nNode-kind: %s\nNode-action: %s\n" % (path, kind, action))
    if copy:
        out.write(b"Node-copyfrom-rev: %d\nNode-copyfrom-path: %s\n" % copy)
    if text is None:
        if action == b"add" and not copy:
            p = props([])
            out.write(b"Prop-content-length: %d\nContent-length: %d\n\n%s\n\n" % (len(p), len(p), p))
        else:
            out.write(b"\n\n")
        return
    out.write(b"Text-content-length: %d\nContent-length: %d\n\n%s\n\n" % (len(text), len(text), text))


def date(n):
    s = 1600000000 + n * 60
    import time
    return time.strftime("%Y-%m-%dT%H:%M:%S.000000Z", time.gmtime(s)).encode()


out.write(b"SVN-fs-dump-format-version: 2\n\nUUID: 6a0a4f3e-0000-4000-8000-000000000001\n\n")
revision(0, b"", date(0))
names = [b"trunk/d%02d/f%04d.c" % (i % 20, i) for i in range(files)]
live = set()
dirs = set()
for n in range(1, revisions + 1):
    revision(n, b"Revision %d of the benchmark, see #%d" % (n, n % 100 + 1), date(n))
    if n == 1:
        node(b"trunk", b"dir", b"add")
        node(b"branches", b"dir", b"add")
        continue
    if n % 250 == 0:
        node(b"branches/b%d" % n, b"dir", b"add", copy=(n - 1, b"trunk"))
        continue
    for _ in range(rnd.randint(1, 3)):
        name = rnd.choice(names)
        d = name.rsplit(b"/", 1)[0]
        if name in live and rnd.random() < 0.1:
            live.discard(name)
            node(name, b"file", b"delete")
            continue
        if d not in dirs:
            dirs.add(d)
            node(d, b"dir", b"add")
        text = b"revision %d of %s\n" % (n, name)
        node(name, b"file", b"change" if name in live else b"add", text=text)
        live.add(name)
