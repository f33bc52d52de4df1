#!/usr/bin/env python3
"""A ticket's life in headless Chromium against `cvswick server`.

Logs in as setup, files a ticket through the entry form (after a preview),
sees it displayed, edits three of its fields, appends a remark, and reads
the history, which lists the field changes and offers to undo the newest
edit; undoing it restores the fields.  A screenshot of the history goes to
<artifacts>/ticket_history.png.

Usage: ticket_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import (By, SETUP_PASSWORD, check, login, main,  # noqa: E402
                       submit)
from selenium.webdriver.support.ui import Select  # noqa: E402


def run(b, base, artifacts):
    login(b, base, "setup", SETUP_PASSWORD)
    check("Logged in" in b.page_source, "setup not logged in")

    # 1. File a ticket: a preview first, then submit.
    b.get(base + "/tktnew")
    b.find_element(By.NAME, "t").send_keys("Crash when saving")
    Select(b.find_element(By.NAME, "y")).select_by_value("code")
    Select(b.find_element(By.NAME, "r")).select_by_value("2")
    b.find_element(By.NAME, "d").send_keys("Saving a file crashes.\n\n  stack trace here\n")
    submit(b, b.find_element(By.NAME, "preview"))
    check("Description Preview:" in b.page_source, "no preview")
    check(b.find_element(By.NAME, "t").get_attribute("value") == "Crash when saving",
          "title lost by the preview")
    submit(b, b.find_element(By.NAME, "submit"))
    check("tktview?tn=1" in b.current_url, "not shown the new ticket: " + b.current_url)
    check("Ticket 1: Crash when saving" in b.page_source, "ticket heading missing")
    check("stack trace here" in b.page_source, "description missing")

    # 2. Edit: status, priority and version at once.
    submit(b, b.find_element(By.LINK_TEXT, "Edit"))
    check("Edit Ticket #1" in b.page_source, "not on the edit page")
    Select(b.find_element(By.CSS_SELECTOR, "#body [name='s']")).select_by_value("active")
    Select(b.find_element(By.NAME, "p")).select_by_value("3")
    b.find_element(By.NAME, "v").send_keys("2.1")
    submit(b, b.find_element(By.NAME, "submit"))
    check("tktview?tn=1" in b.current_url, "edit went to " + b.current_url)
    check("<b>Active</b>" in b.page_source, "status not changed (or not by its display name)")

    # 3. Append a remark.  An edit is known by its user and its second,
    # so the remark comes a second later to be an edit of its own.
    time.sleep(1.1)
    submit(b, b.find_element(By.PARTIAL_LINK_TEXT, "Add remarks"))
    b.find_element(By.NAME, "r").send_keys("Seen on two machines.")
    submit(b, b.find_element(By.NAME, "submit"))
    check("Seen on two machines." in b.page_source, "remark not shown")
    check("by setup:" in b.page_source, "remark not signed")

    # 4. The history: creation, three field changes, the remark.
    submit(b, b.find_element(By.LINK_TEXT, "History"))
    src = b.page_source
    check("Ticket 1 History: Crash when saving" in src, "history heading missing")
    for want in ("Created ", "<i>status</i> from \"new\" to \"active\"",
                 "<i>priority</i> from \"1\" to \"3\"", "<i>version</i> from \"\" to \"2.1\"",
                 "Added <i>remarks</i>"):
        check(want in src, "history lacks " + want)
    os.makedirs(artifacts, exist_ok=True)
    b.save_screenshot(os.path.join(artifacts, "ticket_history.png"))

    # 5. Undo the newest edit (the remark), after confirming.
    submit(b, b.find_element(By.PARTIAL_LINK_TEXT, "Undo"))
    check("Undo Change To Ticket?" in b.page_source, "no confirmation")
    submit(b, b.find_element(By.NAME, "w"))
    check("tkthistory?tn=1" in b.current_url, "undo went to " + b.current_url)
    check("Added <i>remarks</i>" not in b.page_source, "remark still in the history")
    check("<i>status</i> from" in b.page_source, "older edit lost")
    b.get(base + "/tktview?tn=1")
    check("Seen on two machines." not in b.page_source, "remark not taken back")


if __name__ == "__main__":
    sys.exit(main(run, "ticket"))
