// The stylesheet of every page ("style.css"): one constant text, sent with
// its ETag and a far Expires so that a browser fetches it once and then
// answers from its cache or with a 304.
//
// Colours come in two sets, light and dark, chosen by the visitor's
// system through prefers-color-scheme; every text colour keeps a contrast
// of at least 4.5:1 against its background, every icon at least 3:1.  The
// classes of the older page bodies (bkgnd1, border1, ...) and their bgcolor
// and <font> attributes are given the same colours, so that they follow
// the dark set too.  On a narrow screen nothing is laid out wider than the
// screen: a wide table scrolls inside the page body, code wraps.
#include <cstring>

#include "frame/cgi.h"
#include "frame/page.h"

namespace {

const char kStylesheet[] = R"css(:root {
  color-scheme: light dark;
  --bg: #ffffff; --fg: #1b1b1b; --muted: #4a4a4a; --link: #0645ad; --visited: #5a2a8c;
  --bar: #dbe3f8; --bar-edge: #8ea3dc; --head: #d0d9f4; --band: #f0f0f0; --line: #b8b8b8;
  --field: #ffffff; --focus: #b35900;
  --add-bg: #e3f6e3; --add-fg: #0b5a0b; --del-bg: #fbe4e4; --del-fg: #8c1010; --num: #595959;
  --i-blue: #1f4fd1; --i-teal: #007878; --i-green: #1d7a1d; --i-orange: #b35900;
  --i-purple: #7a1f9a; --i-red: #c41a1a; --i-plain: #1b1b1b;
  --ms: #f7c0c0; --ms-edge: #ec9898;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #15171b; --fg: #e8e8e8; --muted: #b9b9b9; --link: #8ab4f8; --visited: #c9a6f5;
    --bar: #1f2a44; --bar-edge: #3c4f7d; --head: #26324f; --band: #22252b; --line: #4a4f58;
    --field: #1d2025; --focus: #ffb066;
    --add-bg: #15331a; --add-fg: #9fe0a6; --del-bg: #3d1a1a; --del-fg: #ffb0b0; --num: #a8a8a8;
    --i-blue: #8ab4f8; --i-teal: #5fd0d0; --i-green: #7fd67f; --i-orange: #ffb066;
    --i-purple: #d7a6f5; --i-red: #ff8080; --i-plain: #e8e8e8;
    --ms: #4a2020; --ms-edge: #8a3a3a;
  }
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body {
  margin: 0; background: var(--bg); color: var(--fg);
  font: 1rem/1.45 system-ui, -apple-system, "Segoe UI", "Noto Sans", "Noto Sans CJK SC", sans-serif;
}
a { color: var(--link); }
a:visited { color: var(--visited); }
a:focus-visible, input:focus-visible, select:focus-visible, textarea:focus-visible, button:focus-visible {
  outline: 3px solid var(--focus); outline-offset: 2px;
}
.skip { position: absolute; left: -10000px; top: 0; padding: .5em 1em; background: var(--bg); z-index: 10; }
.skip:focus { left: .5em; }
.visually-hidden {
  position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap;
}
.hp { display: none; }

/* The title bar: project and page title, login state, menu, search box. */
header.bar {
  background: var(--bar); border-bottom: 2px solid var(--bar-edge); padding: .5rem 1rem;
  display: flex; flex-wrap: wrap; align-items: flex-end; gap: .25rem 1.5rem;
}
header.bar .heading { flex: 1 1 20rem; min-width: 0; }
header.bar h1 { font-size: 1.35rem; margin: 0; overflow-wrap: anywhere; }
header.bar h1 a { color: inherit; }
header.bar .login { margin: .15rem 0 0; color: var(--fg); }
nav.menu ul, nav.actions ul { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; gap: .25rem; }
nav.menu a, nav.actions a {
  display: inline-block; min-height: 1.75rem; padding: .2rem .55rem; border-radius: .25rem;
  text-decoration: none; color: var(--link);
}
nav.menu a:hover, nav.actions a:hover { text-decoration: underline; }
nav.menu a[aria-current="page"] {
  background: var(--bg); color: var(--fg); font-weight: 600; box-shadow: inset 0 -3px 0 var(--bar-edge);
}
nav.actions { flex: 1 1 100%; border-top: 1px solid var(--bar-edge); padding-top: .25rem; }
nav.actions ul { justify-content: flex-end; }
form.find { display: flex; gap: .25rem; margin: 0; }
form.find input { width: 11rem; min-width: 0; }

/* The page body. */
#body { padding: .75rem 1rem 1.5rem; max-width: 100%; overflow-x: auto; }
footer#footer, #footer {
  border-top: 1px solid var(--line); padding: .5rem 1rem; color: var(--muted); font-size: .9rem;
}
h2, h3 { line-height: 1.25; }
pre, code, tt, kbd, samp { font-family: ui-monospace, "DejaVu Sans Mono", "Noto Sans Mono CJK SC", monospace; }
img { max-width: 100%; height: auto; }
table { border-collapse: collapse; }
input, select, textarea, button {
  font: inherit; color: var(--fg); background: var(--field); border: 1px solid var(--line);
  border-radius: .2rem; padding: .2rem .35rem; max-width: 100%;
}
input[type="checkbox"], input[type="radio"] { padding: 0; }
button, input[type="submit"], input[type="reset"], input[type="button"] {
  cursor: pointer; background: var(--bar); border-color: var(--bar-edge); min-height: 1.75rem;
}
textarea { width: 100%; }
label { cursor: default; }
.muted { color: var(--muted); }
.error { color: var(--i-red); font-weight: 600; }
.big { font-size: 1.2em; }
.small { font-size: .9em; }
.head, .bkgnd1 { background-color: var(--head); color: var(--fg); }
.band, .bkgnd4, .bkgnd5 { background-color: var(--band); color: var(--fg); }
.val { background-color: var(--band); color: var(--fg); }
.border1 { background-color: var(--bar-edge); }
.border2 { background-color: var(--ms-edge); }
.bkgnd2 { background-color: var(--ms); color: var(--fg); }
.page { background-color: var(--bg); color: var(--fg); }
.bkgnd1 a, .bkgnd2 a, .bkgnd4 a, .bkgnd5 a, .val a, .head a { color: var(--link); }

/* Listing icons: coloured symbols with a text alternative. */
.icon { font-weight: 700; }
.i-arrow, .i-dot { color: var(--i-blue); }
.i-box { color: var(--i-teal); }
.i-ck, .i-dir { color: var(--i-green); }
.i-dia { color: var(--i-orange); }
.i-ptr1, .i-star { color: var(--i-purple); }
.i-x, .i-del { color: var(--i-red); }
.i-file, .i-backup { color: var(--i-plain); }

/* Differences: added and removed lines, line numbers, two views. */
.diff { border-collapse: collapse; width: 100%; font-family: ui-monospace, "DejaVu Sans Mono", monospace; }
.diff td { padding: 0 .4rem; vertical-align: top; white-space: pre-wrap; overflow-wrap: anywhere; }
.diff td.n { color: var(--num); text-align: right; white-space: nowrap; user-select: none; width: 1%; }
.diff tr.add td.t, .diff td.add { background: var(--add-bg); color: var(--add-fg); }
.diff tr.del td.t, .diff td.del { background: var(--del-bg); color: var(--del-fg); }
.diff tr.hunk td { background: var(--head); color: var(--fg); }
.diff tr.file td { background: var(--band); color: var(--fg); font-weight: 600; }
.diffbox { overflow-x: auto; max-width: 100%; }

/* Older page bodies: their presentational colours take the current set.
   Rows coloured by a report keep their colour, with dark text on it. */
[bgcolor] { color: #1b1b1b; }
[bgcolor] a { color: #0645ad; }
[bgcolor].bkgnd1, [bgcolor].head { background-color: var(--head); color: var(--fg); }
[bgcolor].bkgnd4, [bgcolor].bkgnd5, [bgcolor].band { background-color: var(--band); color: var(--fg); }
[bgcolor].bkgnd1 a, [bgcolor].bkgnd4 a, [bgcolor].bkgnd5 a { color: var(--link); }
body[bgcolor] { background-color: var(--bg); color: var(--fg); }
body[bgcolor] a { color: var(--link); }
font[color="blue"] { color: var(--i-blue); }
font[color="#007878"] { color: var(--i-teal); }
font[color="green"] { color: var(--i-green); }
font[color="orange"] { color: var(--i-orange); }
font[color="purple"], font[color="#8C80A300"] { color: var(--i-purple); }
font[color="red"], font[color="#ff0000"] { color: var(--i-red); }
font[color="black"] { color: var(--i-plain); }
font[color="#a0a0a0"] { color: var(--muted); }

@media (max-width: 40rem) {
  header.bar { padding: .5rem .6rem; }
  header.bar h1 { font-size: 1.15rem; }
  nav.menu a, nav.actions a { min-height: 2.25rem; padding: .4rem .6rem; }
  nav.actions ul { justify-content: flex-start; }
  form.find { flex: 1 1 100%; }
  form.find input { flex: 1 1 auto; width: auto; }
  #body { padding: .6rem; }
  footer#footer, #footer { font-size: 1rem; }
  small, .small, font[size] { font-size: 1rem; }
  pre { white-space: pre-wrap; overflow-wrap: anywhere; }
  input[type="text"], input[type="search"], input[type="password"], select, textarea { width: 100%; }
  table { max-width: 100%; }
  /* Forms laid out in tables stack their captions above their fields. */
  #body form table, #body form tbody, #body form tr, #body form td, #body form th { display: block; width: auto; }
  #body form td, #body form th { text-align: left; padding: .15rem 0; }
}
)css";

}  // namespace

// Fills the reply with the stylesheet alone and returns, leaving the sending to its caller. It
// calls neither page_header nor page_footer, because their HTML would end up inside the CSS. Pages
// reach it through page_stylesheet_link, which puts CW_VERSION into the address: with the fallback
// version the link ends in style.css?v=2.0.1. A new version therefore gives a new address, and a
// browser holding the old text fetches the new one instead of using its cached copy.
void page_style() {
  // The reset comes first so that it cannot touch the type, the text and the two flags set by the
  // lines below.
  reply_reset();
  // The type has to be exact: the built-in header starts a standards-mode document, and there
  // browsers ignore a linked stylesheet that is served as anything other than text/css, which
  // would leave the pages unstyled.
  reply_set_content_type("text/css");
  // The text is appended as raw bytes and not passed to out_printf as a format, because it
  // contains percent signs, as in "width: 100%;", that would be read as directives. The length
  // comes from strlen, so the terminating zero byte is not sent; sizeof would count it, as
  // kStylesheet is an array.
  reply_append(kStylesheet, std::strlen(kStylesheet));
  // The text is the same for each visitor, logged in or not, since nothing here reads g_user. Keep
  // it so: a rule that depended on the visitor's rights or name would make this flag wrong.
  reply_set_anonymous(true);
  // This holds because kStylesheet is fixed when the program is built. Light and dark are not
  // chosen here but by the media query in the browser, so one text serves both. Mixing in a
  // configuration value or the project name would make the text vary while its address, built from
  // the base URL and the version, stayed the same.
  reply_set_constant(true);
}

// Returns the same array that page_style sends, so the two cannot drift apart. The pointer refers
// to static storage: it stays valid for the whole run, ends in a zero byte, and must be neither
// freed nor written to.
const char* page_stylesheet() { return kStylesheet; }
