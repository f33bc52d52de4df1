#!/usr/bin/env python3
"""A new team's first session in headless Chromium against `cvswick server`.

The project reads a CVS repository made with the real cvs: module "hello"
with two check-ins that mention ticket #1.  As setup the test creates a
developer account, files a ticket (after a preview), edits it, adds a remark,
reads and undoes from its history, writes and sorts a report, writes a wiki
page with a table and a ticket reference, attaches a file to the ticket and
downloads it, attaches a file to the wiki page, searches, reads the timeline and its RSS feed (checked with
xmllint), browses the repository down to a check-in and its patch, creates
a milestone, defines an external tool and runs it, changes the interface
setup, logs out and logs in as the developer, whose narrower capabilities
leave out the setup pages.

Usage: journey_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import (By, SETUP_PASSWORD, as_unprivileged, check, login,  # noqa: E402
                       logout, main, menu_labels, submit)
from selenium.webdriver.support.ui import Select  # noqa: E402

REPO_SCRIPT = r"""
set -e
cvs -Q -d "$CVSROOT" init
mkdir -p "$CVSROOT/hello" "$WORK"
cd "$WORK"
cvs -Q co hello
cd hello
mkdir src
printf 'int main() { return 0; }\n' > src/hello.c
printf 'Readme\n' > README
cvs -Q add README src
cvs -Q add src/hello.c
cvs -Q commit -m 'Initial import' README src/hello.c
printf 'int main() { return 1; }\n' > src/hello.c
cvs -Q commit -m 'Exit with one, fixes #1' src/hello.c
"""

UPLOAD = b"line one\nline two\n\x00\x01binary tail"


def prepare(project_dir, program, env):
    root = os.path.join(project_dir, "cvsroot")
    work = os.path.join(project_dir, "work")
    run_env = dict(PATH="/usr/bin:/bin", HOME=project_dir, TZ="UTC", LC_ALL="C",
                   CVSROOT=root, WORK=work)
    subprocess.run(as_unprivileged() + ["sh", "-c", REPO_SCRIPT], env=run_env, check=True,
                   timeout=60, cwd=project_dir)
    db = os.path.join(project_dir, "proj.db")
    subprocess.run(as_unprivileged() + ["sqlite3", db,
                   "UPDATE config SET value='%s' WHERE name='cvsroot';"
                   "UPDATE user SET capabilities='ainoprswjk' WHERE id='setup';" % root],
                   check=True, timeout=30, cwd=project_dir)
    subprocess.run(as_unprivileged() + [program, "update", project_dir, "proj"], cwd=project_dir,
                   check=True, timeout=60, stdout=subprocess.DEVNULL)


def shot(b, artifacts, name):
    os.makedirs(artifacts, exist_ok=True)
    b.save_screenshot(os.path.join(artifacts, "journey_%s.png" % name))


def no_error_page(b, what):
    src = b.page_source
    for bad in ("Oops!", "Database Error", "501 Not Implemented", "404 Not Found"):
        check(bad not in src, "%s shows %r" % (what, bad))


def visit(b, base, page, what):
    b.get(base + "/" + page)
    no_error_page(b, what)


def wait_file(folder, name, seconds=10):
    path = os.path.join(folder, name)
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
            return path
        time.sleep(0.1)
    raise AssertionError("no download %s in %r" % (name, os.listdir(folder)))


def run(b, base, artifacts):
    downloads = tempfile.mkdtemp(prefix="cw-journey-")
    b.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    login(b, base, "setup", SETUP_PASSWORD)
    check("Logged in" in b.page_source, "setup not logged in")

    # 1. A developer account: tickets, wiki, the repository; no setup.
    visit(b, base, "useredit", "useredit")
    b.find_element(By.NAME, "id").send_keys("dev")
    b.find_element(By.NAME, "nm").send_keys("Dee Veloper")
    for cap in ("aj", "ak", "an", "ao", "ar", "aw"):
        b.find_element(By.NAME, cap).click()
    b.find_element(By.NAME, "pw").send_keys("dev-secret")
    submit(b, b.find_element(By.NAME, "submit"))
    visit(b, base, "userlist", "userlist")
    check("dev" in b.page_source and "Dee Veloper" in b.page_source, "dev not listed")

    # 2. A ticket: preview, then submit; edit; a remark; history; undo.
    visit(b, base, "tktnew", "tktnew")
    b.find_element(By.NAME, "t").send_keys("Exit status is wrong")
    Select(b.find_element(By.NAME, "y")).select_by_value("code")
    b.find_element(By.NAME, "d").send_keys("It should be *one*.")
    submit(b, b.find_element(By.NAME, "preview"))
    check("<b>one</b>" in b.page_source, "preview does not render the markup")
    submit(b, b.find_element(By.NAME, "submit"))
    check("tktview?tn=1" in b.current_url, "new ticket went to " + b.current_url)
    check("Exit with one" in b.page_source, "the check-in that mentions #1 is not related")
    submit(b, b.find_element(By.LINK_TEXT, "Edit"))
    Select(b.find_element(By.CSS_SELECTOR, "#body [name='s']")).select_by_value("active")
    submit(b, b.find_element(By.NAME, "submit"))
    check("<b>Active</b>" in b.page_source, "status not changed (or not by its display name)")
    time.sleep(1.1)   # an edit is known by its user and second
    submit(b, b.find_element(By.PARTIAL_LINK_TEXT, "Add remarks"))
    b.find_element(By.NAME, "r").send_keys("Confirmed on Linux.")
    submit(b, b.find_element(By.NAME, "submit"))
    check("Confirmed on Linux." in b.page_source, "remark not shown")
    submit(b, b.find_element(By.LINK_TEXT, "History"))
    check("<i>status</i> from \"new\" to \"active\"" in b.page_source, "history lacks the status change")
    submit(b, b.find_element(By.PARTIAL_LINK_TEXT, "Undo"))
    submit(b, b.find_element(By.NAME, "w"))
    check("Added <i>remarks</i>" not in b.page_source, "undo left the remark")
    shot(b, artifacts, "history")

    # 3. A report of our own, run and sorted.
    visit(b, base, "rptnew", "rptnew")
    b.find_element(By.NAME, "t").send_keys("All tickets by title")
    area = b.find_element(By.CSS_SELECTOR, "#body [name='s']")
    area.clear()
    area.send_keys("SELECT tn AS '#', title AS 'Title' FROM ticket")
    submit(b, b.find_element(By.CSS_SELECTOR, "form input[type=submit]"))
    no_error_page(b, "saved report")
    check("rptview" in b.current_url and "Exit status is wrong" in b.page_source,
          "report not shown after saving: " + b.current_url)
    submit(b, b.find_element(By.LINK_TEXT, "Title"))
    check("order_by" in b.current_url, "sorting link went to " + b.current_url)
    shot(b, artifacts, "report")

    # 4. A wiki page with a table, a link and a ticket reference.
    visit(b, base, "wikiedit?p=TeamNotes", "wikiedit")
    area = b.find_element(By.NAME, "x")
    area.clear()
    area.send_keys("Notes of the team, see #1 and {link: timeline the timeline}.\n\n"
                   "|who|what|\n|dev|exit status|\n")
    submit(b, b.find_element(By.NAME, "preview"))
    submit(b, b.find_element(By.NAME, "submit"))
    check("wiki?p=TeamNotes" in b.current_url, "wiki save went to " + b.current_url)
    cells = [td.text for td in b.find_elements(By.CSS_SELECTOR, "#body table td")]
    check(cells[:2] == ["who", "what"], "table cells %r" % cells)
    check(b.find_elements(By.CSS_SELECTOR, "#body a[href*='tktview?tn=1']"), "#1 not linked")
    check(b.find_elements(By.CSS_SELECTOR, "#body a[href$='timeline']"), "timeline link missing")
    shot(b, artifacts, "wiki")

    # 5. An attachment to the ticket, downloaded again.
    upload = os.path.join(downloads, "upload")
    os.makedirs(upload)
    path = os.path.join(upload, "trace.bin")
    with open(path, "wb") as f:
        f.write(UPLOAD)
    visit(b, base, "attach_add?tn=1", "attach_add")
    b.find_element(By.NAME, "f").send_keys(path)
    submit(b, b.find_element(By.NAME, "ok"))
    check("tktview?tn=1" in b.current_url, "upload went to " + b.current_url)
    link = b.find_element(By.PARTIAL_LINK_TEXT, "trace.bin")
    link.click()
    with open(wait_file(downloads, "trace.bin"), "rb") as f:
        check(f.read() == UPLOAD, "downloaded attachment differs")

    # ... and one to the wiki page, listed on the page and downloaded.
    note = os.path.join(upload, "notes.txt")
    with open(note, "wb") as f:
        f.write(b"team notes\n")
    visit(b, base, "wiki?p=TeamNotes", "wiki page")
    submit(b, b.find_element(By.LINK_TEXT, "Attach"))
    b.find_element(By.NAME, "f").send_keys(note)
    submit(b, b.find_element(By.NAME, "ok"))
    check("wiki?p=TeamNotes" in b.current_url, "wiki upload went to " + b.current_url)
    b.find_element(By.PARTIAL_LINK_TEXT, "notes.txt").click()
    with open(wait_file(downloads, "notes.txt"), "rb") as f:
        check(f.read() == b"team notes\n", "downloaded wiki attachment differs")

    # 6. Search finds the ticket and the wiki page.
    visit(b, base, "search?s=exit&t=1&w=1", "search")
    check("Exit status is wrong" in b.page_source, "search misses the ticket")
    check("TeamNotes" in b.page_source, "search misses the wiki page")

    # 7. Timeline with options, and its feed.
    visit(b, base, "timeline", "timeline")
    check("Exit with one" in b.page_source, "timeline misses the check-in")
    Select_all = b.find_elements(By.CSS_SELECTOR, "input[type=radio][name=c]")
    Select_all[-1].click()   # no check-ins
    submit(b, b.find_element(By.CSS_SELECTOR, "input[type='submit'][value='Show Timeline']"))
    check("Exit with one" not in b.page_source, "check-ins still shown when turned off")
    # "Make Default" posts the options shown.
    submit(b, b.find_element(By.NAME, "set"))
    check("Exit with one" not in b.page_source, "check-ins shown after Make Default")
    shot(b, artifacts, "timeline")
    # The feed as the logged-in browser fetches it.
    rss = b.execute_async_script(
        "var done = arguments[0];"
        "fetch('timeline.rss', {credentials: 'same-origin'}).then(r => r.text()).then(done);").encode()
    lint = subprocess.run(["xmllint", "--noout", "-"], input=rss, capture_output=True, timeout=30)
    check(lint.returncode == 0, "timeline.rss is not well-formed: %r" % lint.stderr[:300])
    check(b"<rss" in rss and b"Exit status is wrong" in rss, "feed lacks the ticket: %r" % rss[:600])

    # 8. The repository: directory, history, file, diff, check-in, patch.
    visit(b, base, "dir", "dir")
    submit(b, b.find_element(By.LINK_TEXT, "hello/"))
    submit(b, b.find_element(By.LINK_TEXT, "src/"))
    submit(b, b.find_element(By.PARTIAL_LINK_TEXT, "hello.c"))
    no_error_page(b, "rlog")
    check("History for /hello/src/hello.c" in b.title, "rlog title " + b.title)
    visit(b, base, "fileview?f=hello/src/hello.c", "fileview")
    check("return 1;" in b.page_source, "fileview does not show the newest version")
    visit(b, base, "filediff?f=hello/src/hello.c&v1=1.1&v2=1.2", "filediff")
    check("return 1;" in b.page_source and "return 0;" in b.page_source, "diff lacks the lines")
    visit(b, base, "chngview?cn=2", "chngview")
    check("Exit with one" in b.page_source, "check-in message missing")
    b.find_element(By.LINK_TEXT, "Patchset").click()
    patch = open(wait_file(downloads, "proj_patchset_2.diff"), "rb").read()
    check(b"+int main() { return 1; }" in patch, "patch lacks the new line: %r" % patch[:200])

    # 9. A milestone.
    visit(b, base, "msnew", "msnew")
    b.find_element(By.NAME, "m").send_keys("Release one")
    submit(b, b.find_element(By.CSS_SELECTOR, "form input[type=submit]"))
    no_error_page(b, "saved milestone")
    visit(b, base, "timeline?c=0&m=1", "timeline with milestones")
    check("Release one" in b.page_source, "milestone not on the timeline")

    # 10. An external tool on tickets, run from the ticket page.
    visit(b, base, "setup_toolsedit", "setup_toolsedit")
    b.find_element(By.NAME, "t").send_keys("Echo")
    Select(b.find_element(By.NAME, "o")).select_by_value("tkt")
    b.find_element(By.NAME, "c").send_keys("echo tool-saw-ticket-%TN")
    submit(b, b.find_element(By.CSS_SELECTOR, "form input[type=submit]"))
    no_error_page(b, "saved tool")
    visit(b, base, "tktview?tn=1", "ticket with a tool")
    submit(b, b.find_element(By.LINK_TEXT, "Echo"))
    check("tool-saw-ticket-1" in b.page_source, "tool output missing")

    # 11. Setup pages: interface and ticket types.
    visit(b, base, "setup_interface", "setup_interface")
    submit(b, b.find_element(By.CSS_SELECTOR, "form input[type=submit]"))
    no_error_page(b, "saved interface")
    visit(b, base, "setup_enum?e=type", "ticket types")
    check("code" in b.find_element(By.NAME, "x").get_attribute("value"), "types not listed")
    visit(b, base, "setup_style", "setup_style")
    shot(b, artifacts, "style")

    # 12. The developer sees tickets and wiki but no setup.
    logout(b, base)
    login(b, base, "dev", "dev-secret")
    check("Logged in" in b.page_source, "dev not logged in")
    visit(b, base, "index", "index as dev")
    labels = menu_labels(b)
    check("Setup" not in labels and "Ticket" in labels and "Wiki" in labels, "dev's menu: %r" % labels)
    b.get(base + "/setup")
    check("login" in b.current_url, "dev reached setup: " + b.current_url)
    visit(b, base, "tktview?tn=1", "ticket as dev")
    check("Edit" in [a.text for a in b.find_elements(By.TAG_NAME, "a")], "dev may not edit")
    shot(b, artifacts, "dev")


if __name__ == "__main__":
    sys.exit(main(run, "journey", prepare))
