#!/usr/bin/env python3
"""Checks that every translation in a .po file carries the same formatting
directives, in the same order, as its original text: a translation that
wrote %s where the original has %h would put a stored text into a page
unescaped.  Usage: check-po-formats.py po/zh_CN.po"""
import ast
import re
import sys

DIRECTIVE = re.compile(r'%[-+ #0!,]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:ll|l|z)?[a-zA-Z%]')


def entries(path):
    entry, field = None, None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith('msgid '):
                entry = {'msgid': '', 'msgstr': ''}
                field, line = 'msgid', line[6:]
            elif line.startswith('msgstr '):
                field, line = 'msgstr', line[7:]
            elif not line.startswith('"'):
                if entry is not None and field == 'msgstr':
                    yield entry
                    entry = None
                field = None
                continue
            if entry is not None and field:
                entry[field] += ast.literal_eval(line)
    if entry is not None:
        yield entry


def directives(text):
    return [d for d in DIRECTIVE.findall(text) if d != '%%']


def main(path):
    bad = 0
    for e in entries(path):
        if not e['msgid'] or not e['msgstr']:
            continue
        want, got = directives(e['msgid']), directives(e['msgstr'])
        if want != got:
            bad += 1
            print(f'{path}: {e["msgid"][:70]!r}: {want} translated as {got}')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
