#!/usr/bin/env python3
"""Writing a wiki page and running a report, in headless Chromium against
`cvswick server`.

Logs in as setup, writes a wiki page holding a table and a ticket link
(previewing it first, as the editor demands), sees it rendered, then opens
the "All Tickets" report and sorts it by title, ascending and descending.
A screenshot of the sorted report goes to <artifacts>/report.png.

Usage: wiki_report_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import (By, PROJECT, SETUP_PASSWORD, check, login,  # noqa: E402
                       main, submit)


def prepare(project_dir, program, env):
    db = sqlite3.connect(os.path.join(project_dir, PROJECT + ".db"))
    db.execute("UPDATE user SET capabilities='ainoprswjk' WHERE id='setup'")
    for tn, title in ((1, "kiwi crashes"), (2, "apple is slow"), (3, "mango typo")):
        db.execute("INSERT INTO ticket(tn,type,status,origtime,changetime,title) "
                   "VALUES(?, 'code', 'new', 1700000000, 1700000000, ?)", (tn, title))
    db.commit()
    db.close()


def titles(b):
    rows = b.find_elements(By.CSS_SELECTOR, "table[border='1'] tr")
    out = []
    for r in rows:
        cells = r.find_elements(By.TAG_NAME, "td")
        if len(cells) >= 11:
            out.append(cells[10].text)
    return out


def run(b, base, artifacts):
    login(b, base, "setup", SETUP_PASSWORD)
    check("Logged in" in b.page_source, "setup not logged in")

    # 1. Write a page: the editor offers saving only after a preview.
    b.get(base + "/wikiedit?p=FruitPage")
    check(not b.find_elements(By.NAME, "submit"), "submit offered before a preview")
    area = b.find_element(By.NAME, "x")
    area.clear()
    area.send_keys("Fruit bugs, see #2\n\n|fruit|ticket|\n|apple|#2|\n|kiwi|#1|\n")
    submit(b, b.find_element(By.NAME, "preview"))
    check("The following is what the page will look like" in b.page_source, "no preview")
    submit(b, b.find_element(By.NAME, "submit"))
    check("wiki?p=FruitPage" in b.current_url, "save went to " + b.current_url)

    # 2. The page shows the table and links the tickets.
    cells = [td.text for td in b.find_elements(By.CSS_SELECTOR, "#body table td")]
    check(cells[:2] == ["fruit", "ticket"] and "apple" in cells, "table cells: %r" % cells)
    links = b.find_elements(By.CSS_SELECTOR, "#body a[href*='tktview?tn=2']")
    check(len(links) >= 2, "ticket #2 not linked twice")
    submit(b, links[0])
    check("tktview" in b.current_url, "ticket link went to " + b.current_url)

    # 3. Run the report and sort it by title, up then down.
    b.get(base + "/rptview?rn=4")
    check(sorted(titles(b)) == ["apple is slow", "kiwi crashes", "mango typo"], "rows: %r" % titles(b))
    submit(b, b.find_element(By.LINK_TEXT, "Title"))
    check(titles(b) == ["apple is slow", "kiwi crashes", "mango typo"], "ascending: %r" % titles(b))
    submit(b, b.find_element(By.LINK_TEXT, "Title"))
    check(titles(b) == ["mango typo", "kiwi crashes", "apple is slow"], "descending: %r" % titles(b))
    os.makedirs(artifacts, exist_ok=True)
    b.save_screenshot(os.path.join(artifacts, "report.png"))
    submit(b, b.find_element(By.LINK_TEXT, "Title"))
    check("order_by" not in b.current_url, "third click kept an order: " + b.current_url)


if __name__ == "__main__":
    sys.exit(main(run, "wiki_report", prepare))
