"""Shared harness of the browser tests: `cvswick server` on loopback under
an unprivileged account, headless Chromium through Selenium, and small
page helpers.  A test module defines run(browser, base_url, artifacts) and
calls main(run, name).
"""

import argparse
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    # Debian's python3-selenium lives with the system interpreter.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

PROJECT = "proj"
SETUP_PASSWORD = "setup-secret"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def as_unprivileged():
    """Command prefix that runs a program as `nobody` when we are root."""
    if os.getuid() != 0:
        return []
    if shutil.which("setpriv"):
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    return ["runuser", "-u", "nobody", "--"]


def wait_for_port(port, proc, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            raise RuntimeError("server exited with status %d" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("server did not listen on port %d" % port)


def make_browser(profile):
    opts = Options()
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for a in ("--headless", "--disable-gpu", "--no-first-run",
              "--disable-background-networking", "--disable-component-update",
              "--disable-sync", "--user-data-dir=" + profile, "--window-size=1100,800"):
        opts.add_argument(a)
    if os.getuid() == 0:
        opts.add_argument("--no-sandbox")
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=opts)


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def submit(b, element):
    """Clicks a submit button and waits until the next page has loaded."""
    # A mark on the old page's window object; a newly loaded page has none.
    # (Waiting for the old element to go stale races with the navigation:
    # some Chromium versions answer "node does not belong to the document".)
    b.execute_script("window.__cw_old_page = true;")
    element.click()

    def loaded(d):
        try:
            return d.execute_script(
                "return window.__cw_old_page === undefined"
                " && document.readyState === 'complete';")
        except WebDriverException:
            return False   # the page is between documents
    WebDriverWait(b, 20).until(loaded)


def menu_labels(b):
    """Labels of the main menu (the navigation list of the title bar)."""
    return [a.text for a in b.find_elements(By.CSS_SELECTOR, "header nav.menu a")]


# The axe-core script (axe.min.js) that audit() runs in each page; set by
# main() from --axe.
AXE_SCRIPT = None
# The rules audit() applies: WCAG 2.1, levels A and AA.
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]
# The screens of audit(): desktop and phone, each in both colour schemes.
SCREENS = [(1280, 900, False), (390, 844, True)]


# On a phone: no visible text smaller than 16 px, and every menu link a
# target of at least 24 x 24 px.
PHONE_CHECKS = """
var out = [];
document.querySelectorAll('body *').forEach(function (e) {
  if (!e.getClientRects().length) return;
  for (var n of e.childNodes) {
    if (n.nodeType === 3 && n.textContent.trim()) {
      var size = parseFloat(getComputedStyle(e).fontSize);
      if (size < 16) out.push('text of ' + size + 'px: <' + e.tagName.toLowerCase() + '> ' +
                              n.textContent.trim().slice(0, 40));
      break;
    }
  }
});
document.querySelectorAll('header nav a').forEach(function (a) {
  var r = a.getBoundingClientRect();
  if (r.width < 24 || r.height < 24) out.push('menu target ' + Math.round(r.width) + 'x' +
                                              Math.round(r.height) + ': ' + a.textContent);
});
return out.slice(0, 10);
"""


def _axe_violations(b):
    if not b.execute_script("return typeof window.axe === 'object';"):
        b.execute_script(AXE_SCRIPT)
    result = b.execute_async_script(
        "var done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}, resultTypes: ['violations']})"
        ".then(function (r) { done(r.violations.map(function (v) {"
        "  return v.id + ': ' + v.help + ' [' + v.nodes.slice(0, 4).map(function (n) {"
        "    return n.target.join(' ') + ' ' + n.html.slice(0, 120); }).join(' | ') + ']'; })); })"
        ".catch(function (e) { done(['axe failed: ' + e]); });", AXE_TAGS)
    return result


def audit(b, folder, name):
    """Checks the page loaded in b on each screen and colour scheme: the
    WCAG 2.1 A/AA rules of axe-core, and on the phone no sideways
    scrolling; keeps a screenshot of each in folder.  Returns the problems
    found, one line each."""
    check(AXE_SCRIPT is not None, "no axe-core script (--axe)")
    os.makedirs(folder, exist_ok=True)
    stem = "".join(c if c.isalnum() or c in "-_" else "_" for c in name)
    problems = []
    for width, height, mobile in SCREENS:
        b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        for scheme in ("light", "dark"):
            b.execute_cdp_cmd("Emulation.setEmulatedMedia",
                              {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            where = "%s [%d %s]" % (name, width, scheme)
            b.save_screenshot(os.path.join(folder, "%s_%d_%s.png" % (stem, width, scheme)))
            if mobile:
                scroll, view = b.execute_script(
                    "return [document.documentElement.scrollWidth, document.documentElement.clientWidth];")
                if scroll != view:
                    problems.append("%s scrollWidth %d, viewport %d" % (where, scroll, view))
                problems += ["%s %s" % (where, p) for p in b.execute_script(PHONE_CHECKS)]
            problems += ["%s %s" % (where, v) for v in _axe_violations(b)]
    b.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    b.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    return problems


def login(b, base, user, password):
    b.get(base + "/login")
    b.find_element(By.NAME, "u").send_keys(user)
    b.find_element(By.NAME, "p").send_keys(password)
    submit(b, b.find_element(By.NAME, "in"))


def logout(b, base):
    b.get(base + "/logout")
    submit(b, b.find_element(By.NAME, "out"))


def main(run, name, prepare=None):
    """Runs run(browser, base, artifacts) against a fresh project; prepare(project_dir,
    program, env), when given, runs after init (as root) before the server starts."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--artifacts", required=True)
    ap.add_argument("--axe", help="axe.min.js of axe-core, for audit()")
    args = ap.parse_args()
    if args.axe:
        global AXE_SCRIPT
        with open(args.axe, encoding="utf-8") as f:
            AXE_SCRIPT = f.read()
    program = os.path.abspath(args.bin)

    work = tempfile.mkdtemp(prefix="cw-browser-")
    project_dir = os.path.join(work, "project")
    profile = os.path.join(work, "profile")
    os.makedirs(project_dir)
    os.makedirs(profile)
    os.chmod(work, 0o755)
    if os.getuid() == 0:
        nobody = pwd.getpwnam("nobody")
        os.chown(project_dir, nobody.pw_uid, nobody.pw_gid)

    server = None
    browser = None
    status = 1
    try:
        env = dict(os.environ, CVSWICK_SETUP_PASSWORD=SETUP_PASSWORD)
        subprocess.run(as_unprivileged() + [program, "init", project_dir, PROJECT],
                       cwd=project_dir, env=env, check=True, timeout=60)
        if prepare is not None:
            prepare(project_dir, program, env)
        port = free_port()
        log = open(os.path.join(work, "server.log"), "wb")
        server = subprocess.Popen(as_unprivileged() + [program, "server", str(port), project_dir],
                                  cwd=project_dir, stdout=log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        wait_for_port(port, server)
        browser = make_browser(profile)
        browser.set_page_load_timeout(30)
        run(browser, "http://127.0.0.1:%d/%s" % (port, PROJECT), args.artifacts)
        print("browser %s test passed" % name)
        status = 0
    except Exception:
        traceback.print_exc()
        if browser is not None:
            try:
                os.makedirs(args.artifacts, exist_ok=True)
                browser.save_screenshot(os.path.join(args.artifacts, name + "_failure.png"))
                with open(os.path.join(args.artifacts, name + "_failure.html"), "w") as f:
                    f.write(browser.page_source)
            except Exception:
                pass
    finally:
        if browser is not None:
            try:
                browser.quit()
            except Exception:
                pass
        if server is not None:
            # The server forks one child per connection: end its whole group.
            try:
                os.killpg(server.pid, 15)
            except ProcessLookupError:
                pass
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(server.pid, 9)
                server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return status


