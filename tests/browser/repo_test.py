#!/usr/bin/env python3
"""Browsing a CVS repository in headless Chromium against `cvswick server`.

A CVS repository made with the real cvs holds module "mod" with README and
src/main.c, changed in a second check-in.  The test logs in as setup,
browses from the top directory down to src, opens the history of main.c,
opens its newest version, opens the check-in that made it, downloads its
patch through the "Patchset" action and applies the patch to the older
version with `patch`.

Usage: repo_test.py --bin <path to cvswick> --artifacts <dir>
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cwbrowser import (By, SETUP_PASSWORD, as_unprivileged, check, login,  # noqa: E402
                       main, submit)

OLD_MAIN = "int main() {\n  return 0;\n}\n"
NEW_MAIN = "int main() {\n  /* done */\n  return 1;\n}\n"

REPO_SCRIPT = r"""
set -e
cvs -Q -d "$CVSROOT" init
mkdir -p "$CVSROOT/mod"
cd "$WORK"
cvs -Q co mod
cd mod
mkdir src
printf 'Project readme\n' > README
printf '%s' "$OLD_MAIN" > src/main.c
cvs -Q add README src
cvs -Q add src/main.c
cvs -Q commit -m 'Initial files' README src/main.c
printf '%s' "$NEW_MAIN" > src/main.c
cvs -Q commit -m 'Main returns 1' src/main.c
"""


def prepare(project_dir, program, env):
    root = os.path.join(project_dir, "cvsroot")
    work = os.path.join(project_dir, "work")
    os.makedirs(work)
    os.chown(work, *owner_of(project_dir))
    run_env = dict(PATH="/usr/bin:/bin", HOME=project_dir, TZ="UTC", LC_ALL="C", CVSROOT=root,
                   WORK=work, OLD_MAIN=OLD_MAIN, NEW_MAIN=NEW_MAIN)
    subprocess.run(as_unprivileged() + ["sh", "-c", REPO_SCRIPT], env=run_env, check=True, timeout=60,
                   cwd=project_dir)
    db = os.path.join(project_dir, "proj.db")
    subprocess.run(as_unprivileged() + ["sqlite3", db, "UPDATE config SET value='%s' WHERE name='cvsroot';" % root],
                   check=True, timeout=30, cwd=project_dir)


def owner_of(path):
    st = os.stat(path)
    return st.st_uid, st.st_gid


def click(b, text):
    submit(b, b.find_element(By.LINK_TEXT, text))


def run(b, base, artifacts):
    downloads = os.path.join(artifacts, "repo_downloads")
    os.makedirs(downloads, exist_ok=True)
    for name in os.listdir(downloads):
        os.unlink(os.path.join(downloads, name))
    b.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})

    login(b, base, "setup", SETUP_PASSWORD)
    check("Logged in" in b.page_source, "setup not logged in")

    # 1. Browse from the top directory down to src.
    b.get(base + "/dir")
    check("Directory /" in b.title, "top directory title: " + b.title)
    click(b, "mod/")
    check("d=mod" in b.current_url, "mod/ went to " + b.current_url)
    check(b.find_elements(By.LINK_TEXT, "README"), "README not listed in mod")
    check(b.find_elements(By.LINK_TEXT, ".."), "no parent entry in mod")
    click(b, "src/")
    click(b, "main.c")
    check("History for /mod/src/main.c" in b.page_source, "not the history of main.c")
    versions = [a.text for a in b.find_elements(By.CSS_SELECTOR, "a[href^='fileview']")]
    check(versions == ["1.2", "1.1"], "versions listed: %r" % versions)
    check(b.find_elements(By.LINK_TEXT, "(diff)"), "no (diff) link")

    # 2. Open the newest version: its text, escaped, in the page.
    click(b, "1.2")
    pre = b.find_element(By.TAG_NAME, "pre").text
    check("/* done */" in pre and "return 1;" in pre, "file view shows %r" % pre)

    # 3. Open the check-in that made it.
    b.back()
    checkin = [a for a in b.find_elements(By.CSS_SELECTOR, "a[href^='chngview']")][0]
    submit(b, checkin)
    check("Check-in [" in b.title, "check-in title: " + b.title)
    check("Main returns 1" in b.page_source, "check-in message missing")
    check(b.find_elements(By.LINK_TEXT, "mod/src/main.c"), "file of the check-in missing")
    cn = b.current_url.split("cn=")[1]

    # 4. Download its patch and apply it to the older version.
    b.find_element(By.LINK_TEXT, "Patchset").click()
    target = os.path.join(downloads, "proj_patchset_%s.diff" % cn)
    end = time.time() + 20
    while not os.path.exists(target) and time.time() < end:
        time.sleep(0.2)
    check(os.path.exists(target), "no download %s: %r" % (target, os.listdir(downloads)))
    time.sleep(0.5)  # the download is renamed into place when complete
    with open(target) as f:
        patch_text = f.read()
    check("Index: mod/src/main.c" in patch_text, "patch without Index line: %r" % patch_text)
    old = os.path.join(downloads, "main.c")
    with open(old, "w") as f:
        f.write(OLD_MAIN)
    subprocess.run(["patch", "-s", old, target], check=True, timeout=30)
    with open(old) as f:
        patched = f.read()
    check(patched == NEW_MAIN, "patched file is %r" % patched)


if __name__ == "__main__":
    sys.exit(main(run, "repo", prepare))
