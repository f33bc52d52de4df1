// The repository browser: directory listings (dir, dirview), the history
// of a file (rlog), differences (filediff), one version in the page
// (fileview) and its raw bytes (getfile).
#include "repo/browse.h"
#include "repo/diff_view.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "content/markup.h"
#include "content/tools.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "repo/scm.h"

// ---------------------------------------------------------------- helpers

std::optional<std::string> age_text_at(long long when, long long now) {
  // Clock skew between the repository and this server can put a date ahead of now, and browse_int
  // turns a missing date into 0; both give no age. age_text passes this on, and page_dirview shows
  // an empty cell for it.
  if (when <= 0 || when > now) return std::nullopt;
  long long age = now - when;
  // Each test divides by the unit's length in seconds (a year is 365 days, a month 30) and moves
  // on to a smaller unit while the quotient is below two. An age of 400 days gives 1 year, so it
  // falls through to 34560000 / 2592000 and reads "13 months". The tests must stay ordered from
  // the largest unit down.
  if (age / 31536000 >= 2) return text_printf(_("%d years"), age / 31536000);
  if (age / 2592000 >= 2) return text_printf(_("%d months"), age / 2592000);
  if (age / 604800 >= 2) return text_printf(_("%d weeks"), age / 604800);
  if (age / 86400 >= 2) return text_printf(_("%d days"), age / 86400);
  if (age / 3600 >= 2) return text_printf(_("%d hours"), age / 3600);
  // Covers 0 to 119 seconds, so a check-in of this very second also reads "1 minute". The last
  // line then gets 2 to 119 minutes, since the hours take over at 7200 seconds.
  if (age / 60 <= 1) return std::string(_("1 minute"));
  return text_printf(_("%d minutes"), age / 60);
}

std::optional<std::string> age_text(long long when) { return age_text_at(when, clock_now()); }

std::string short_version(const char* vers) {
  if (!vers) return "";
  std::size_t n = std::strlen(vers);
  // Ten is also the length of a shortened version (4 + 2 + 4), so shortening never makes a text
  // longer. It also means that the two pieces cannot overlap: the eleven characters "abcdefghijk"
  // become "abcd..hijk".
  if (n <= 10) return vers;
  return std::string(vers, 4) + ".." + std::string(vers + n - 4, 4);
}

const char* browse_mime_type(const std::string& filename) {
  std::size_t slash = filename.rfind('/');
  // The directory part goes first, so that a dot in a directory name is not taken for an
  // extension: "v1.2/README" has the base "README", no dot, and is text/plain.
  std::string base = slash == std::string::npos ? filename : filename.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string::npos) return "text/plain";
  std::string ext = base.substr(dot + 1);
  // The table holds lower case, so "LOGO.PNG" matches "png". The cast to unsigned char is needed
  // because tolower is undefined for negative values, which plain char can hold.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* ext;
    const char* type;
  } types[] = {
      {"html", "text/html"},  {"htm", "text/html"},        {"gif", "image/gif"},
      {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"},       {"png", "image/png"},
      {"pdf", "application/pdf"}, {"ps", "application/postscript"}, {"eps", "application/postscript"},
  };
  for (const auto& t : types)
    if (ext == t.ext) return t.type;
  // An extension that is not in the table counts as plain text. page_fileview depends on the
  // "image/" prefix of these types, so an image type added to the table is also shown as an image
  // there.
  return "text/plain";
}

// Text after the digits is ignored, so "12abc" gives 12. The pages use this both for request
// parameters and for numbers read from the database as text.
long long browse_int(const char* text, long long dflt) {
  if (!text) return dflt;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char* q = p;
  if (*q == '-' || *q == '+') q++;
  // strtoll returns 0 for a text without digits, which would look like a real 0. Checking for a
  // digit after the optional sign lets "", "-" and "+-5" give dflt instead.
  if (!std::isdigit(static_cast<unsigned char>(*q))) return dflt;
  // strtoll sets errno on overflow but does not reset it on success, so a stale ERANGE from an
  // earlier call would be taken for an overflow here.
  errno = 0;
  long long v = std::strtoll(p, nullptr, 10);
  if (errno == ERANGE) return dflt;
  return v;
}

namespace {

// user_link_html once per user of a listing (each call looks up a wiki page).
const std::string& user_html(const std::string& user) {
  // A std::map keeps references to its elements valid when others are inserted, so the reference
  // returned for one row stays good while later rows add users. The cache lasts as long as the
  // process.
  static std::map<std::string, std::string> cache;
  auto it = cache.find(user);
  if (it == cache.end()) it = cache.emplace(user, user_link_html(user.c_str())).first;
  return it->second;
}

// Capability o and the throttle: every browser page starts this way.
int int_param(const char* name, int dflt) {
  // Reads a numeric request parameter. The default covers an absent or malformed value as well as
  // one that does not fit.
  long long v = browse_int(form_param(name), dflt);
  // Checked while the value is still a long long, before the cast could change it. The range is
  // symmetric, so -2147483648 also gives the default.
  if (v > 2147483647LL || v < -2147483647LL) return dflt;
  return static_cast<int>(v);
}

// The directory part of a browser query value: no leading or trailing '/'.
std::string trim_slashes(const char* text) {
  std::string d = text ? text : "";
  std::size_t a = d.find_first_not_of('/');
  // An empty text or one of slashes alone means the top directory, written as "". Otherwise the
  // outer slashes go and the inner ones stay: "/a/b/" has a = 1 and b = 3 and gives "a/b".
  if (a == std::string::npos) return "";
  std::size_t b = d.find_last_not_of('/');
  return d.substr(a, b - a + 1);
}

// The parent of a directory: up to its last '/', or "".
std::string parent_of(const std::string& d) {
  // "a/b/c" gives "a/b" and "a" gives "". This expects a name that has been through trim_slashes,
  // since a trailing slash would be taken for the last separator.
  std::size_t slash = d.rfind('/');
  return slash == std::string::npos ? std::string() : d.substr(0, slash);
}

// The browser listing of the directory holding a file.
std::string directory_link(const std::string& file) {
  // Builds the link for the whole file name and then cuts it at its last slash, so it counts on %T
  // leaving slashes unencoded. With "dir" as the page, "src/a.c" gives "dir?d=src/a.c" and then
  // "dir?d=src". A name without a slash gets one put in front so that the cut finds it:
  // "dir?d=/a.c" becomes "dir?d=".
  std::string link = file.find('/') != std::string::npos
                         ? text_printf("%T?d=%T", browse_default_page(), file)
                         : text_printf("%T?d=/%T", browse_default_page(), file);
  return link.substr(0, link.rfind('/'));
}

// Remembers the listing style the visitor chose (parameter sc).
void remember_browse_page(const char* page) {
  // The mere presence of sc counts, not its value. The Long and Short links carry it, so following
  // one of them stores the choice, while a plain visit to a listing leaves the cookie alone.
  if (!form_param("sc")) return;
  long days = config_get_int("browse_url_cookie_life", 90);
  // A configured life of zero or less turns the cookie off. Otherwise the days become seconds
  // below: the default 90 gives 7776000.
  if (days <= 0) return;
  // The project name is part of the cookie's name, so that projects on one host keep separate
  // choices. It is encoded because a cookie name cannot hold characters such as blanks or
  // semicolons.
  std::string name = url_encode(g_project_name, true) + "_browse_url";
  reply_set_cookie(name.c_str(), page, nullptr, days * 86400L);
}

// The file named by the rest of the URL path, or by parameter f.
std::string requested_file() {
  // The path wins over parameter f when both are present. With neither, the result is empty, and
  // page_getfile tests for that.
  if (g_path_extra && !g_path_extra->empty()) return *g_path_extra;
  const char* f = form_param("f");
  return f ? f : "";
}

// The history table of a file, optionally with the Release milestones.
void history_table(std::string file, bool milestones) {
  // The name is compared with filechng.filename as a whole, so "/src/a.c" has to become "src/a.c"
  // to match. One leading slash is removed, not a run of them.
  if (!file.empty() && file[0] == '/') file.erase(0, 1);
  db_result r;
  // Both queries deliver the same nine columns in the same order, because the loop below reads
  // them by position. Milestone rows carry an empty cn and have their own check-in number in the
  // place of vers, which is how the loop tells them apart. A UNION is sorted by column position,
  // hence ORDER BY 2 for the date.
  if (milestones) {
    page_add_action(text_printf("rlog?f=%t", file).c_str(), _("Omit Milestones"));
    r = db_query(
        "SELECT filechng.cn, date, vers, nins, ndel, prevvers,       message, user, branch "
        "FROM filechng, chng WHERE filename='%q' AND filechng.cn=chng.cn "
        "UNION ALL SELECT '',date,cn,NULL,NULL,NULL,message,user,branch FROM chng WHERE milestone=1 "
        "ORDER BY 2 DESC",
        file);
  } else {
    page_add_action(text_printf("rlog?f=%t&sms=1", file).c_str(), _("Show Milestones"));
    r = db_query(
        "SELECT filechng.cn, date, vers, nins, ndel, prevvers,       message, user, branch "
        "FROM filechng, chng WHERE filename='%q' AND filechng.cn=chng.cn ORDER BY date DESC",
        file);
  }
  page_header(_("History for /%s"), file);
  out_printf("<table cellpadding=0 cellspacing=0 border=0>\n");
  for (std::size_t i = 0; i < r.rows(); i++) {
    const std::string& cn = r.at(i, 0);
    long long date = browse_int(r.at(i, 1).c_str(), 0);
    const std::string& vers = r.at(i, 2);
    const std::string& prevvers = r.at(i, 5);
    const std::string& message = r.at(i, 6);
    const std::string& user = r.at(i, 7);
    const std::string& branch = r.at(i, 8);
    // The heading is printed with the first row, so a file without history gets just the message
    // after the loop.
    if (i == 0) {
      out_printf(_("<thead><tr><th>Date</th><th width=80>Version</th>\n"
                   "        <th>Description</th></tr>\n<tbody>\n"));
    }
    if (i % 2 == 1) out_printf("<tr class=\"bkgnd4\">\n");
    else out_printf("<tr>\n");
    out_printf("<td align=\"right\" valign=\"top\"><nobr>%s</nobr></td>\n",
               time_text("%Y-%b-%d %H:%M", date, false));
    // A filled cn marks a check-in that changed the file. An empty one marks a milestone from the
    // second half of the UNION, which has no version to link to and gets an icon in that column.
    if (!cn.empty()) {
      out_printf("<td valign=\"top\" align=\"center\">&nbsp;&nbsp;\n<a href=\"fileview?f=%T&v=%T\">\n"
                 "   %h</a>\n&nbsp;&nbsp;</td>\n",
                 file, vers, short_version(vers));
      if (!branch.empty()) {
        out_printf(_("<td class=\"bkgnd5\">Check-in\n"));
        chng_link(static_cast<int>(browse_int(cn.c_str(), 0)));
        out_printf(_("    on branch %h:\n"), branch);
      } else {
        out_printf(_("<td>Check-in\n"));
        chng_link(static_cast<int>(browse_int(cn.c_str(), 0)));
        out_printf(":\n");
      }
    } else {
      out_printf("<td align=\"center\" valign=\"top\">\n");
      page_icon("box");
      out_printf("</td>\n");
      if (!branch.empty()) {
        out_printf(_("<td align=\"left\" class=\"bkgnd5\">\n"
                     "Milestone\n"));
        // In a milestone row the column read as vers holds the milestone's check-in number, so
        // that is the number to link.
        chng_link(static_cast<int>(browse_int(vers.c_str(), 0)));
        out_printf(_("   on branch %h:\n"), branch);
      } else {
        out_printf(_("<td align=\"left\">\nMilestone\n"));
        chng_link(static_cast<int>(browse_int(vers.c_str(), 0)));
      }
    }
    render_markup(message.c_str(), nullptr, nullptr);
    out_printf(_("&nbsp;By %s.\n"), user_html(user));
    // A difference needs two versions. The file's first version has no predecessor and a milestone
    // has no version at all, so neither gets the link.
    if (!cn.empty() && !prevvers.empty()) {
      out_printf(_("<a href=\"filediff?f=%T&v1=%T&v2=%T\">\n(diff)</a>\n"), file, prevvers, vers);
    }
    out_printf("</td></tr>\n");
  }
  if (r.rows() == 0) out_printf(_("<tr><td>Nothing is known about this file</td></tr>\n"));
  out_printf("</table>\n");
}

}  // namespace

// ---------------------------------------------------------------- rlog

void page_rlog() {
  page_standard_menu(nullptr, "search?f=1");
  const char* f = form_param("f");
  std::string file = f ? f : "";
  // An absent f leaves file empty, and directory_link then yields the link to the top directory.
  page_add_action(directory_link(file).c_str(), _("Directory"));
  file_tool_links(nullptr, file.c_str(), nullptr, nullptr);
  page_add_help("CvswickFileHistory");
  // One read transaction for the history and the lookups of its rows.
  db_execute("BEGIN");
  // history_table adds one more action and prints the page header itself, which is why the other
  // menu entries and the help are set up above this call.
  history_table(file, int_param("sms", 0) != 0);
  db_execute("COMMIT");
  page_footer();
}

// ---------------------------------------------------------------- filediff

void page_filediff() {
  const char* f = form_param("f");
  const char* v1 = form_param("v1");
  const char* v2 = form_param("v2");
  // reply_redirect does not return, so f, v1 and v2 are non-null from here on. The constructions
  // below rely on that.
  if (!f || !v1 || !v2) reply_redirect("index");
  page_standard_menu(nullptr, "search?f=1");
  page_add_action(text_printf("rlog?f=%T", f).c_str(), _("History"));
  file_tool_links(nullptr, f, v1, v2);
  page_add_help("CvswickFileHistory");
  // The switch is given this page's own link with all three parameters, so that the same file and
  // pair of versions stay selected.
  diff_view_add_switch(text_printf("filediff?f=%T&v1=%T&v2=%T", f, v1, v2));
  page_header(_("Difference in %s versions %s and %s"), f, short_version(v1), short_version(v2));
  diff_view_begin();
  // By now the page header is out, so a failure is reported inside the page, between the begin and
  // end calls that frame the difference.
  if (repo_file_diff(v1, v2, f) != 0) out_printf(_("<b>Diff failed!</b>\n"));
  diff_view_end();
  page_footer();
}

// ---------------------------------------------------------------- dir

void page_dir() {
  page_standard_menu("dir", "search?f=1");
  remember_browse_page("dir");
  // The trimmed form is what the dir column is compared with below, so "/src/" and "src" list the
  // same directory. An empty d is the top and has no parent.
  std::string d = trim_slashes(form_param("d"));
  page_add_help("CvswickBrowse");
  if (!d.empty()) page_add_action(text_printf("timeline?x=1&c=2&dm=1&px=%T", d).c_str(), _("Activity"));
  dir_tool_links(nullptr, d.c_str());
  std::string parent = parent_of(d);
  if (!d.empty()) {
    page_add_action("dir", _("Top"));
    // For a directory directly below the top, parent is empty and the link is "dir?d=", which
    // trim_slashes reads as the top again.
    page_add_action(text_printf("dir?d=%T", parent).c_str(), _("Up"));
    page_add_action(text_printf("dirview?d=%T&sc=1", d).c_str(), _("Long"));
  } else {
    page_add_action("dirview?sc=1", _("Long"));
  }
  db_result r = db_query("SELECT base, isdir FROM file WHERE dir='%q' ORDER BY base", d);
  page_header(_("Directory /%s"), d.empty() ? d : d + "/");
  std::string prefix = d.empty() ? d : d + "/";

  // Below the top, the link to the parent takes up one cell, so it is counted with the entries.
  std::size_t total = r.rows() + (d.empty() ? 0 : 1);
  // Rounds up so that four columns hold all entries. Nine rows and the parent link make 10, and
  // (10 + 3) / 4 = 3 gives columns of 3, 3, 3 and 1.
  std::size_t per_column = (total + 3) / 4;
  // placed counts filled cells, including the parent link, while next counts rows read from the
  // query. Below the top, placed runs one ahead of next after the first cell.
  std::size_t placed = 0, next = 0;
  bool parent_done = d.empty();
  out_printf("<table width=\"100%%\">\n<tr>\n");
  for (int col = 0; col < 4; col++) {
    out_printf("<td valign=\"top\" width=\"25%%\">\n");
    // The test on placed stops the last columns early and keeps next within the rows. An empty top
    // directory has per_column 0 and prints four empty columns.
    for (std::size_t k = 0; k < per_column && placed < total; k++, placed++) {
      if (!parent_done) {
        out_printf("<a href=\"dir?d=%T\">\n", parent);
        page_icon("backup");
        out_printf("</a>&nbsp;<a href=\"dir?d=%T\">..</a><br>\n", parent);
        parent_done = true;
        // continue still runs k++ and placed++, so the parent link uses up its cell, but next
        // stays at 0 and the first row is not skipped.
        continue;
      }
      const std::string& base = r.at(next, 0);
      bool isdir = browse_int(r.at(next, 1).c_str(), 0) != 0;
      next++;
      if (isdir) {
        out_printf("<a href=\"dir?d=%T%T\">\n", prefix, base);
        page_icon("dir");
        out_printf("</a>&nbsp;<a href=\"dir?d=%T%T\">%h/</a><br>\n", prefix, base, base);
      } else {
        out_printf("<a href=\"rlog?f=%T%T\">\n", prefix, base);
        // The file table query gives no state for a file, so the repository is asked for each one,
        // by its full path, to choose between the two icons.
        page_icon(repo_file_is_live((prefix + base).c_str()) ? "file" : "del");
        out_printf("</a>&nbsp;<a href=\"rlog?f=%T%T\">%h</a><br>\n", prefix, base, base);
      }
    }
    out_printf("</td>\n");
  }
  out_printf("</tr></table>\n");
  page_footer();
}

// ---------------------------------------------------------------- dirview

namespace {

// column is the 1-based position in the listing query's SELECT, as ORDER BY takes it, so
// reordering that query means changing the numbers in the table too.
struct sort_column {
  const char* key;
  const char* label;
  int column;  // of the listing query
};

// N_ only marks a label for translation; the heading loop translates it with _(). Position 4, the
// change type, is not offered for sorting.
const sort_column kSortColumns[] = {
    {"file", N_("File"), 2}, {"vers", N_("Vers"), 3}, {"user", N_("By"), 5},
    {"date", N_("Age"), 6},  {"msg", N_("Check-in"), 7},
};

}  // namespace

void page_dirview() {
  page_standard_menu("dirview", "search?f=1");
  // One read transaction for the listing and the lookups of its rows.
  db_execute("BEGIN");
  remember_browse_page("dirview");
  std::string d = trim_slashes(form_param("d"));
  if (!d.empty()) page_add_action(text_printf("timeline?x=1&c=2&dm=1&px=%T", d).c_str(), _("Activity"));
  dir_tool_links(nullptr, d.c_str());

  // desc counts by being present, whatever its value, and the links below write it without one.
  bool desc = form_param("desc") != nullptr;
  const char* o = form_param("o");
  const sort_column* sorted = nullptr;
  if (o && *o) {
    // Just the first letter of o is compared, so the keys need distinct first letters: f, v, u, d
    // and m. The loop does not stop at a match, so of two keys with the same letter the later one
    // would win. An unknown letter leaves sorted null and the default order in force.
    for (const auto& c : kSortColumns)
      if (c.key[0] == o[0]) sorted = &c;
  }
  // The first column is 1 for directories and 0 for files, so directories come first and names
  // ascend within each group. A chosen column replaces this order completely, grouping included.
  std::string order = "1 DESC, 2";
  std::string sort_params;
  if (sorted) {
    // Age runs against the dates: ascending age is the newest first.
    bool column_desc = sorted->column == 6 ? !desc : desc;
    // The query takes order through %s, unquoted, so it is put together from a number of the table
    // and a fixed word, not from request text. o=date without desc gives "6 DESC".
    order = text_printf("%d %s", sorted->column, column_desc ? "DESC" : "ASC");
    // Appended to the links to other directories, so that the chosen order, for example
    // "o=date&desc", survives moving about the tree.
    sort_params = text_printf("o=%t%s", o, desc ? "&desc" : "");
  }
  std::string parent = parent_of(d);
  if (!d.empty()) {
    page_add_action(text_printf("dirview%s%s", sort_params.empty() ? "" : "?", sort_params).c_str(), _("Top"));
    page_add_action(
        text_printf("dirview?d=%T%s%s", parent, sort_params.empty() ? "" : "&", sort_params).c_str(), _("Up"));
    page_add_action(text_printf("dir?d=%T&sc=1", d).c_str(), _("Short"));
  } else {
    page_add_action("dir?sc=1", _("Short"));
  }
  page_add_help("CvswickBrowse");

  // One row per file: of the file's rows in its newest check-in, the one
  // recorded last.
  db_result r = db_query(
      "SELECT 0, f.base, fc.vers, fc.chngtype, c.user, c.date,"
      "        '[' || f.lastcn || '] ' || c.message, f.lastcn "
      "FROM file f, chng c, filechng fc "
      "WHERE f.dir='%q'   AND f.isdir=0"
      "   AND fc.rowid=(SELECT x.rowid FROM filechng x"
      "                 WHERE x.filename=path(f.isdir,f.dir,f.base) AND x.cn=f.lastcn"
      "                 ORDER BY x.rowid DESC LIMIT 1)"
      "   AND f.lastcn=c.cn "
      "UNION ALL SELECT 1, f.base, NULL, NULL, NULL, c.date,        NULL, f.lastcn "
      "FROM file f, chng c WHERE f.dir='%q'   AND f.isdir=1   AND f.lastcn=c.cn "
      "ORDER BY %s",
      d, d, order);

  page_header(_("Directory /%s"), d.empty() ? d : d + "/");
  std::string prefix = d.empty() ? d : d + "/";
  out_printf("<table width=\"100%%\" border=0 cellspacing=0 cellpadding=3>\n<tr>\n");
  for (const auto& c : kSortColumns) {
    // Repeated clicks on a heading go through three states: ascending, descending and back to the
    // default order, whose link has no o. Comparing addresses works because sorted points into
    // this same table; when it is null, each heading links to its ascending order.
    if (&c != sorted) {
      out_printf("<th align=\"left\"><a\n    href=\"dirview?d=%T&o=%s%s\">%h</a></th>\n", d, c.key, "", _(c.label));
    } else if (!desc) {
      out_printf("<th align=\"left\" class=\"bkgnd1\"><a\n");
      out_printf("    href=\"dirview?d=%T&o=%s%s\">%h</a></th>\n", d, c.key, "&desc", _(c.label));
    } else {
      out_printf("<th align=\"left\" class=\"bkgnd1\">\n  <a href=\"dirview?d=%T\">%h</a></th>\n", d, _(c.label));
    }
  }
  out_printf("</tr>\n");
  if (!d.empty()) {
    out_printf("<tr><td colspan=\"5\">\n<a href=\"dirview?d=%T&%s\">\n", parent, sort_params);
    page_icon("backup");
    out_printf("</a>&nbsp;<a href=\"dirview?d=%T&%s\">..</a></td></tr>\n", parent, sort_params);
  }
  for (std::size_t i = 0; i < r.rows(); i++) {
    bool isdir = r.at(i, 0) == "1";
    const std::string& base = r.at(i, 1);
    const std::string& vers = r.at(i, 2);
    // A date without an age leaves the cell empty.
    std::string age = age_text(browse_int(r.at(i, 5).c_str(), 0)).value_or("");
    if (i % 2 == 0) out_printf("<tr class=\"bkgnd4\">\n");
    else out_printf("<tr>\n");
    if (isdir) {
      out_printf("<td colspan=\"3\">\n<a href=\"dirview?d=%T%T&%s\">\n", prefix, base, sort_params);
      page_icon("dir");
      out_printf("</a>&nbsp;<a href=\"dirview?d=%T%T&%s\">%h/</a></td>\n"
                 "<td valign=\"middle\" width=\"10%%\">%h</td>\n<td></td>\n",
                 prefix, base, sort_params, base, age);
    } else {
      out_printf("<td valign=\"middle\" width=\"30%%\">\n<a href=\"rlog?f=%T%T\">\n", prefix, base);
      // Type "2" is a removal, as in file_rows of the check-in pages. The newest change of the
      // file is already in the row, so unlike page_dir this needs no question to the repository.
      page_icon(r.at(i, 3) == "2" ? "del" : "file");
      out_printf("</a>&nbsp;<a href=\"rlog?f=%T%T\">%h</a></td>\n"
                 "<td valign=\"middle\" width=\"5%%\">\n<a href=\"fileview?f=%T%T&v=%T\">\n%h</a></td> \n"
                 "<td valign=\"middle\" width=\"8%%\">%s</td>\n"
                 "<td valign=\"middle\" width=\"8%%\">%h</td>\n<td valign=\"middle\">\n",
                 prefix, base, base, prefix, base, vers, short_version(vers), user_html(r.at(i, 4)),
                 age);
      // A copy, because abbreviate_text may shorten it before it is rendered. The query has put
      // the check-in number in front of the message, so check-in 12 reads "[12] message".
      std::string text = r.at(i, 6);
      bool cut = abbreviate_text(text, 100, 300);
      render_markup(text.c_str(), nullptr, nullptr);
      if (cut) out_printf("&nbsp;[...]\n");
      out_printf("</td>\n");
    }
    out_printf("</tr>\n");
  }
  out_printf("</table>\n");
  // Comes after the loop because the rows still cause lookups while they are printed, such as the
  // wiki page behind user_html.
  db_execute("COMMIT");
  page_footer();
}

// ---------------------------------------------------------------- fileview

void page_fileview() {
  std::string file = requested_file();
  const char* vp = form_param("v");
  std::string v = vp ? vp : "";
  // The page's links (menu, history, the raw bytes an image loads from)
  // are relative to the page: below fileview/<path> they would name
  // fileview/<dir>/... instead, so such a request is sent to the form
  // with parameters.
  if (g_path_extra && !g_path_extra->empty()) reply_redirect(text_printf("fileview?f=%T&v=%T", file, v).c_str());
  page_standard_menu(nullptr, "search?f=1");
  page_add_menu(directory_link(file).c_str(), _("Directory"));
  // The link is already encoded by %T, so it is put into the page with %s further down. Encoding
  // it again would spoil it.
  std::string raw = text_printf("getfile?f=%T&v=%T", file, v);
  page_add_action(raw.c_str(), _("Raw"));
  file_tool_links(nullptr, file.c_str(), v.c_str(), nullptr);
  page_add_help("CvswickFileview");
  page_header("%s %s", file, short_version(v));
  // Without a version the newest is shown; its link is named by its kind.
  out_printf("<a href=\"rlog?f=%T\">%h</a>\n<a href=\"%s\">%h</a><hr>\n", file, file, raw,
             v.empty() ? std::string(_("Raw")) : v);
  // An image cannot be written into the page's text, so the page refers to getfile and the browser
  // loads it from there. Anything else is written into the page by repo_file_version, and a
  // nonzero result leads to the index.
  if (std::strncmp(browse_mime_type(file), "image/", 6) == 0) {
    out_printf("<img src=\"%s\" alt=\"%h %h\">\n", raw, file, v);
  } else if (repo_file_version(v.c_str(), file.c_str(), false) != 0) {
    reply_redirect("index");
  }
  out_printf("<hr>\n");
  page_footer();
}

// ---------------------------------------------------------------- getfile

void page_getfile() {
  std::string file = requested_file();
  if (file.empty()) auth_redirect_to_login();
  const char* vp = form_param("v");
  std::string v = vp ? vp : "";
  // A request without a version asks for the newest, whose content can change, so it gets neither
  // the time check nor, further down, the constant mark.
  if (!v.empty()) {
    std::string date;
    // The time of a version is that of the check-in that recorded it. If no such row is found, the
    // file is still served, just without Last-Modified.
    if (db_short_query(&date,
                       "SELECT chng.date FROM filechng, chng WHERE filechng.filename='%q'"
                       "       AND filechng.vers='%q'       AND filechng.cn=chng.cn ",
                       file, v)) {
      time_t when = static_cast<time_t>(browse_int(date.c_str(), 0));
      // Asked before the repository is, so that a browser whose copy is still current need not
      // cause the file to be fetched.
      reply_check_not_modified(when);
      reply_add_header(text_printf("Last-Modified: %h\r\n", http_date(when)));
    }
  }
  // The type and the attachment header are set only after this succeeds, so that a redirect to the
  // index does not carry them.
  if (repo_file_version(v.c_str(), file.c_str(), true) != 0) reply_redirect("index");
  reply_set_content_type(browse_mime_type(file));
  std::size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  // The browser is offered the base name for saving: "src/a.c" is offered as "a.c".
  reply_add_header(text_printf("Content-disposition: attachment; filename=\"%T\"\r\n", base));
  // A named version keeps its content for good, so the reply may be marked constant.
  if (!v.empty()) reply_set_constant(true);
  reply_set_status(200, "OK");
}
