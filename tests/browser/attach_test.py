#!/usr/bin/env python3
"""Attachments and search in headless Chromium against `cvswick server`.

Logs in as setup, attaches a binary file to a ticket through the real
upload form (the browser's own multipart encoding), checks that the
database holds exactly the file's bytes, finds the file with the search
form, and deletes it through the list's link and the confirmation form.

Usage: attach_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import shutil
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import By, SETUP_PASSWORD, PROJECT, check, login, main, submit  # noqa: E402

CONTENT = bytes(range(256)) * 3 + b"\r\n--\x00end"
state = {}


def prepare(project_dir, program, env):
    db = sqlite3.connect(os.path.join(project_dir, PROJECT + ".db"))
    db.execute("INSERT INTO ticket(tn,title,description) VALUES(1,'Browser ticket','text')")
    db.commit()
    db.close()
    state["db"] = os.path.join(project_dir, PROJECT + ".db")


def rows():
    db = sqlite3.connect(state["db"])
    try:
        return db.execute("SELECT atn, fname, size, content FROM attachment").fetchall()
    finally:
        db.close()


def run(b, base, artifacts):
    login(b, base, "setup", SETUP_PASSWORD)
    check("Logged in" in b.page_source, "setup not logged in")

    # 1. Upload through the form.
    folder = tempfile.mkdtemp(prefix="cw-upload-")
    path = os.path.join(folder, "crash dump.bin")
    with open(path, "wb") as f:
        f.write(CONTENT)
    b.get(base + "/attach_add?tn=1")
    check("Attachments To Ticket #1" in b.page_source, "no upload page")
    check("There are currently no attachments" in b.page_source, "not empty at first")
    b.find_element(By.NAME, "f").send_keys(path)
    b.find_element(By.NAME, "d").send_keys("Core of the crash")
    submit(b, b.find_element(By.NAME, "ok"))
    check("tktview?tn=1" in b.current_url, "upload went to " + b.current_url)
    got = rows()
    check(len(got) == 1, "rows after upload: %r" % [(r[0], r[1], r[2]) for r in got])
    atn, fname, size, content = got[0]
    check(fname == "crash dump.bin", "stored name %r" % fname)
    check(size == len(CONTENT) and bytes(content) == CONTENT, "stored bytes differ (size %r)" % size)

    # 2. The list on the upload page, and the search finds the file.
    b.get(base + "/attach_add?tn=1")
    links = b.find_elements(By.PARTIAL_LINK_TEXT, "crash dump.bin")
    check(links and "attach_get/%d/" % atn in links[0].get_attribute("href"), "no download link")
    b.get(base + "/search")
    b.find_element(By.CSS_SELECTOR, "#body [name='s']").send_keys("dump")
    submit(b, b.find_element(By.CSS_SELECTOR, "input[type='submit']"))
    check("Attachment" in b.page_source and "crash dump.bin" in b.page_source, "search did not find it")

    # 3. Delete through the list's link and the confirmation.
    b.get(base + "/attach_add?tn=1")
    submit(b, b.find_element(By.LINK_TEXT, "delete"))
    check("Are you sure you want to delete this attachments?" in b.page_source, "no confirmation")
    submit(b, b.find_element(By.NAME, "ok"))
    check(rows() == [], "attachment still stored")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(run, "attach", prepare))
