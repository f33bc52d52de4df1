#!/usr/bin/env python3
"""Every page of a new team's first session, checked as people see it:
axe-core's WCAG 2.1 A and AA rules in headless Chromium, screenshots at
1280 x 900 and 390 x 844 in the light and the dark colours, and no page
wider than a 390-px phone.

The project reads the CVS repository of the journey test.  Logged in as
setup, the test files a ticket and edits it, writes a wiki page, and then
visits each page of the journey: the forms, the ticket with its history,
reports, the wiki, search, the timeline, the repository browser down to a
difference and a check-in, milestones, tools and the setup pages.  Form
fields are found by their names, so the same test runs against both
builds (--bin cvswick or cvswick_chs).  Last, a page loads the stylesheet
from the browser's cache.  The screenshots go to
<artifacts>/a11y/<build>/.

Usage: a11y_test.py --bin <path to cvswick> --artifacts <dir> --axe <axe.min.js>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import (By, SETUP_PASSWORD, audit, check, login, main, submit)  # noqa: E402
from journey_test import prepare  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

# The pages of the journey, by URL below the project.
PAGES = [
    "index", "about", "login", "userlist", "useredit", "useredit?id=setup",
    "tktnew", "tktview?tn=1", "tktedit?tn=1", "tktappend?tn=1", "tkthistory?tn=1",
    "reportlist", "rptview?rn=1", "rptnew", "rptsql",
    "wiki", "wiki?p=TeamNotes", "wikiedit?p=TeamNotes", "wiki?p=WikiIndex",
    "attach_add?tn=1", "search", "search?s=exit&t=1&w=1", "timeline",
    "dir", "dir?d=hello/src", "dirview", "rlog?f=hello/src/hello.c", "fileview?f=hello/src/hello.c",
    "filediff?f=hello/src/hello.c&v1=1.1&v2=1.2", "filediff?f=hello/src/hello.c&v1=1.1&v2=1.2&sbs=1",
    "chngview?cn=2", "chngview?cn=2&sbs=1", "msnew",
    "setup", "setup_user", "setup_interface", "setup_enum?e=type", "setup_style", "setup_tools",
    "setup_toolsedit", "setup_timeline", "setup_newtkt", "setup_chng", "setup_diff",
    "setup_markup", "setup_udef", "setup_attach", "setup_throttle", "setup_log", "setup_repository",
    "setup_backup", "setup_markupedit", "chngedit?cn=2", "inspect?cn=2", "taghints?cn=2", "rptedit?rn=1",
    "wikitoc", "wikihints", "wikidel?p=TeamNotes", "captcha", "honeypot",
    "info_throttle", "tktundo?tn=1", "useredit?id=anonymous",
]


def run(b, base, artifacts):
    build = "chs" if os.path.basename(sys.argv[sys.argv.index("--bin") + 1]).endswith("_chs") else "en"
    shots = os.path.join(artifacts, "a11y", build)
    login(b, base, "setup", SETUP_PASSWORD)

    # A ticket, edited once, and a wiki page, entered as a person would.
    b.get(base + "/tktnew")
    b.find_element(By.CSS_SELECTOR, "#body [name='t']").send_keys("Exit status is wrong")
    Select(b.find_element(By.CSS_SELECTOR, "#body [name='y']")).select_by_value("code")
    b.find_element(By.CSS_SELECTOR, "#body [name='d']").send_keys("It should be *one*.")
    submit(b, b.find_element(By.NAME, "preview"))
    submit(b, b.find_element(By.NAME, "submit"))
    check("tktview?tn=1" in b.current_url, "new ticket went to " + b.current_url)
    b.get(base + "/tktedit?tn=1")
    Select(b.find_element(By.CSS_SELECTOR, "#body [name='s']")).select_by_value("active")
    submit(b, b.find_element(By.NAME, "submit"))
    b.get(base + "/wikiedit?p=TeamNotes")
    area = b.find_element(By.NAME, "x")
    area.clear()
    area.send_keys("Notes of the team, see #1.\n\n|who|what|\n|dev|exit status|\n")
    submit(b, b.find_element(By.NAME, "preview"))
    submit(b, b.find_element(By.NAME, "submit"))

    problems = []
    for page in PAGES:
        b.get(base + "/" + page)
        problems += audit(b, shots, page)
    check(not problems, "%d problems:\n%s" % (len(problems), "\n".join(problems)))

    # The stylesheet comes from the browser's cache once it has been
    # fetched: the next page loads it without a transfer.
    b.get(base + "/timeline")
    loads = b.execute_script(
        "return performance.getEntriesByType('resource')"
        ".filter(function (e) { return e.name.indexOf('/style.css') >= 0; })"
        ".map(function (e) { return e.transferSize; });")
    check(loads == [0], "style.css fetched again: transfer sizes %r" % loads)


if __name__ == "__main__":
    sys.exit(main(run, "a11y", prepare))
