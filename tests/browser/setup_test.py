#!/usr/bin/env python3
"""An administrator configures the project, in headless Chromium against
`cvswick server`: logs in as setup, opens the setup menu, follows "Ticket
States", replaces the list of states, saves it, sees it again as saved and
finds the new-ticket defaults following it.  A screenshot of the setup menu
goes to <artifacts>/setup.png.

Usage: setup_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import By, SETUP_PASSWORD, check, login, main, submit  # noqa: E402


def run(b, base, artifacts):
    login(b, base, "setup", SETUP_PASSWORD)
    b.get(base + "/setup")
    check("Setup Menu" in b.title, "setup menu title: " + b.title)
    os.makedirs(artifacts, exist_ok=True)
    b.save_screenshot(os.path.join(artifacts, "setup.png"))

    # The menu leads to the list of ticket states.
    b.find_element(By.PARTIAL_LINK_TEXT, "States").click()
    check("setup_enum" in b.current_url and "e=status" in b.current_url, "went to " + b.current_url)
    area = b.find_element(By.NAME, "x")
    check("new" in area.get_attribute("value"), "states: %r" % area.get_attribute("value"))
    area.clear()
    area.send_keys("triage   Waiting for a look (#ffe0e0)\nworking  Being worked on\ndone  Finished")
    submit(b, b.find_element(By.CSS_SELECTOR, "input[type=submit]"))
    saved = b.find_element(By.NAME, "x").get_attribute("value")
    check(saved.splitlines() == ["triage     Waiting for a look   (#ffe0e0)",
                                 "working    Being worked on",
                                 "done       Finished"], "saved states: %r" % saved)

    # The initial state moved to the first of the new states.
    b.get(base + "/setup_newtkt")
    chosen = b.find_element(By.CSS_SELECTOR, "select[name=istate] option[selected]")
    check(chosen.get_attribute("value") == "triage", "initial state: " + chosen.get_attribute("value"))


if __name__ == "__main__":
    sys.exit(main(run, "setup"))
