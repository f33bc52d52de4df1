#!/usr/bin/env python3
"""Drops the later entries of texts that a catalogue defines twice (as a
merge of two branches that both added a text leaves them), keeping every
other line of the file as it stands.  Usage: po-dedupe.py FILE..."""
import re
import sys


def entries(lines):
    """Splits the file into blocks separated by blank lines."""
    block = []
    for line in lines:
        if line.strip() == "":
            if block:
                yield block
                block = []
            yield [line]
        else:
            block.append(line)
    if block:
        yield block


def key(block):
    text = "".join(block)
    m = re.search(r'^msgctxt ((?:".*"\n)+)', text, re.M)
    ctx = m.group(1) if m else ""
    m = re.search(r'^msgid ((?:".*"\n)+)', text, re.M)
    if not m:
        return None
    ids = "".join(re.findall(r'"(.*)"', m.group(1)))
    return ctx + "\0" + ids


for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    seen = set()
    out = []
    dropped = 0
    for block in entries(lines):
        k = key(block)
        if k is not None and k != "\0":
            if k in seen:
                dropped += 1
                if out and out[-1].strip() == "":
                    out.pop()
                continue
            seen.add(k)
        out.extend(block)
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(out)
    print("%s: %d duplicate entries dropped" % (path, dropped))
