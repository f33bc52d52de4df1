#!/usr/bin/env python3
"""The timeline's options form in headless Chromium against `cvswick server`.

Logs in as setup, narrows the timeline to trunk check-ins with the form,
sees the choice kept by the cookie on a plain visit, shows branch-only
check-ins and makes them the project's default with "Make Default", and, with the cookie
gone, sees that default as a visitor who is not logged in.  A screenshot of
the timeline goes to <artifacts>/timeline.png.

Usage: timeline_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import (By, PROJECT, SETUP_PASSWORD, check, login, logout,  # noqa: E402
                       main, submit)


def prepare(project_dir, program, env):
    now = int(time.time())
    db = sqlite3.connect(os.path.join(project_dir, PROJECT + ".db"))
    db.executescript(
        "INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','ojr');"
        "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES"
        "(1,%d,'',0,'ann','TRUNK-WORK'),(2,%d,'dev',0,'bob','BRANCH-WORK');" % (now - 60, now - 120))
    db.commit()
    db.close()


def shown(b):
    rows = b.page_source.split('action="timeline"')[0]
    return ("TRUNK-WORK" in rows, "BRANCH-WORK" in rows)


def run(b, base, artifacts):
    login(b, base, "setup", SETUP_PASSWORD)
    b.get(base + "/timeline")
    check(shown(b) == (True, True), "default timeline: %r" % (shown(b),))

    # The form narrows the timeline; the cookie keeps the choice.
    b.find_element(By.ID, "c3").click()
    submit(b, b.find_element(By.CSS_SELECTOR, "input[type='submit'][value='Show Timeline']"))
    check("x=1" in b.current_url, "form not submitted: " + b.current_url)
    check(shown(b) == (True, False), "trunk only: %r" % (shown(b),))
    b.get(base + "/timeline")
    check(shown(b) == (True, False), "cookie not kept: %r" % (shown(b),))
    check(b.find_element(By.ID, "c3").is_selected(), "form does not show the kept choice")

    # Make Default stores the options shown (branch-only check-ins) for
    # everyone.
    b.find_element(By.ID, "c1").click()
    submit(b, b.find_element(By.CSS_SELECTOR, "input[type='submit'][value='Show Timeline']"))
    submit(b, b.find_element(By.NAME, "set"))
    check(shown(b) == (False, True), "branch only: %r" % (shown(b),))
    os.makedirs(artifacts, exist_ok=True)
    b.save_screenshot(os.path.join(artifacts, "timeline.png"))

    logout(b, base)
    b.delete_cookie(PROJECT + "_timeline")
    b.get(base + "/timeline")
    check("Make Default" not in b.page_source, "Make Default offered to a visitor")
    check(shown(b) == (False, True), "stored default not used: %r" % (shown(b),))


if __name__ == "__main__":
    sys.exit(main(run, "timeline", prepare))
