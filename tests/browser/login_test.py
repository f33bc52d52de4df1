#!/usr/bin/env python3
"""A person's first visit, in headless Chromium against `cvswick server`.

Opens the project, is sent to the login page, logs in as setup, creates a
user with a few capabilities, logs out, logs in as that user, sees the
narrower menu, changes the password and logs in with the new one.  A
screenshot of the logged-in home page goes to <artifacts>/home.png.

Usage: login_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import (By, SETUP_PASSWORD, check, login, logout,  # noqa: E402
                       main, menu_labels, submit)


def run(b, base, artifacts):
    # 1. The project sends a visitor who is not logged in to the login page.
    b.get(base + "/index")
    check("/login" in b.current_url, "not sent to login: " + b.current_url)
    check("nxp=" in b.current_url, "login without nxp: " + b.current_url)

    # 2. Log in as setup; back on the home page with the full menu.
    b.find_element(By.NAME, "u").send_keys("setup")
    b.find_element(By.NAME, "p").send_keys(SETUP_PASSWORD)
    submit(b, b.find_element(By.NAME, "in"))
    check(b.current_url.rstrip("/").endswith("/index"), "not back home: " + b.current_url)
    check("Logged in" in b.page_source, "setup not logged in")
    setup_menu = menu_labels(b)
    check("Setup" in setup_menu and "Users" in setup_menu, "setup menu: %r" % setup_menu)

    # 3. Create a user with New, Read and Password.
    b.get(base + "/userlist")
    submit(b, b.find_element(By.LINK_TEXT, "Add User"))
    check("useredit" in b.current_url, "Add User went to " + b.current_url)
    b.find_element(By.NAME, "id").send_keys("alice")
    b.find_element(By.NAME, "nm").send_keys("Alice Example")
    b.find_element(By.NAME, "em").send_keys("alice@example.org")
    for box in ("an", "ar", "ap"):
        b.find_element(By.NAME, box).click()
    b.find_element(By.NAME, "pw").send_keys("alice-pw-1")
    submit(b, b.find_element(By.NAME, "submit"))
    check(b.current_url.endswith("/userlist"), "save went to " + b.current_url)
    check("alice" in b.page_source and "Alice Example" in b.page_source, "alice not listed")

    # 4. Log out: the home page sends us to login again.
    logout(b, base)
    check("/login" in b.current_url, "after logout at " + b.current_url)
    check("Not logged in" in b.page_source, "still logged in after logout")

    # 5. Log in as alice: the narrower menu.
    login(b, base, "alice", "alice-pw-1")
    check("Logged in" in b.page_source, "alice not logged in")
    labels = menu_labels(b)
    for want in ("Ticket", "Reports", "Timeline", "Search", "Logout"):
        check(want in labels, "alice's menu lacks %s: %r" % (want, labels))
    for unwanted in ("Setup", "Users", "Browse", "Wiki", "Milestone"):
        check(unwanted not in labels, "alice's menu has %s: %r" % (unwanted, labels))
    check(len(labels) < len(setup_menu), "menu not narrower: %r vs %r" % (labels, setup_menu))
    os.makedirs(artifacts, exist_ok=True)
    b.save_screenshot(os.path.join(artifacts, "home.png"))

    # 6. Change the password, then log in with the new one only.
    b.get(base + "/login")
    forms = b.find_elements(By.CSS_SELECTOR, "#body form")
    check(len(forms) == 2, "no password form for alice")
    pwform = forms[1]
    pwform.find_element(By.NAME, "p").send_keys("alice-pw-1")
    pwform.find_element(By.NAME, "n1").send_keys("second-pw")
    pwform.find_element(By.NAME, "n2").send_keys("second-pw")
    submit(b, pwform.find_element(By.CSS_SELECTOR, "input[type='submit']"))
    check(b.current_url.rstrip("/").endswith("/index"), "password change went to " + b.current_url)
    logout(b, base)
    login(b, base, "alice", "alice-pw-1")
    check("incorrect username" in b.page_source, "old password still works")
    login(b, base, "alice", "second-pw")
    check("Logged in" in b.page_source, "new password does not work")


if __name__ == "__main__":
    sys.exit(main(run, "login"))
