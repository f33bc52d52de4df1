#!/usr/bin/env python3
"""Writes a git fast-import stream to standard output: COMMITS commits over
FILES files (default 10000 and 2000), one every STEP seconds (default 60).  The history is a main line with a
side branch merged back every 50 commits, a tag every 1000 commits, and
each commit changing, adding or removing a few files, so that it holds
root, ordinary, merge and removal commits."""
import random
import sys

commits = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
files = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
step = int(sys.argv[3]) if len(sys.argv) > 3 else 60
rnd = random.Random(1)
out = sys.stdout.buffer
names = ["src/d%02d/f%04d.c" % (i % 40, i) for i in range(files)]
live = set()
content = {}


def data(text):
    b = text.encode()
    out.write(b"data %d\n" % len(b))
    out.write(b)
    out.write(b"\n")


mark = 0
time = 1600000000
main_head = None
side_head = None
for n in range(commits):
    mark += 1
    time += step
    on_side = n % 50 in range(40, 45) and n > 50
    branch = "side" if on_side else "master"
    out.write(b"commit refs/heads/%s\nmark :%d\n" % (branch.encode(), mark))
    out.write(b"author Author %d <a%d@example.org> %d +0000\n" % (n % 7, n % 7, time))
    out.write(b"committer Committer <c@example.org> %d +0100\n" % time)
    data("Commit %d of the benchmark history, see #%d\n\nA second paragraph.\n" % (n, n % 100 + 1))
    if on_side:
        if n % 50 == 40:
            out.write(b"from :%d\n" % main_head)
        else:
            out.write(b"from :%d\n" % side_head)
    elif main_head is not None:
        out.write(b"from :%d\n" % main_head)
        if n % 50 == 45 and side_head is not None:
            out.write(b"merge :%d\n" % side_head)
    if n == 0:
        for name in names[: files // 2]:
            live.add(name)
            content[name] = 1
            out.write(b"M 100644 inline %s\n" % name.encode())
            data("int v%d = 1;\n" % hash(name))
    else:
        for _ in range(rnd.randint(1, 5)):
            name = rnd.choice(names)
            if name in live and rnd.random() < 0.1:
                live.discard(name)
                out.write(b"D %s\n" % name.encode())
                continue
            live.add(name)
            content[name] = content.get(name, 0) + 1
            out.write(b"M 100644 inline %s\n" % name.encode())
            data("".join("line %d of %s\n" % (i, name) for i in range(content[name] % 30 + 1)))
    out.write(b"\n")
    if on_side:
        side_head = mark
    else:
        main_head = mark
    if n % 1000 == 999:
        out.write(b"tag v%d\nfrom :%d\ntagger Tagger <t@example.org> %d +0000\n" % (n // 1000, mark, time))
        data("Release %d\n" % (n // 1000))
out.write(b"done\n")
