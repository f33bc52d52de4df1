// The wiki pages: the page view with its history and diffs, the raw text,
// the table of contents, the formatting hints and the page-name rules.
#include "content/wiki.h"

#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "content/attach.h"
#include "content/wiki_internal.h"
#include "content/markup.h"
#include "content/tools.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/page_contract.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "frame/wiki_builtin.h"

// ---------------------------------------------------------------- names

bool is_home_page(const std::string& name) {
  // The two reserved names and the empty name are turned away before any query. For other names
  // both rows must exist, so a user who has not yet written a page has no home page by this test.
  if (name.empty() || name == "setup" || name == "anonymous") return false;
  return db_exists("SELECT 1 FROM user WHERE id=%Q", name) && db_exists("SELECT 1 FROM wiki WHERE name=%Q", name);
}

bool is_my_home_page(const std::string& name) {
  return !g_user.anonymous && g_user.has('k') && !name.empty() && name == g_user.id;
}

bool is_wikiword(const std::string& name) {
  // The match must span the whole name: text left over after the word makes the lengths differ and
  // the name is refused.
  return !name.empty() && wikiword_length(name.c_str()) == static_cast<int>(name.size());
}

std::string split_wikiword(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Works byte by byte on A to Z alone, and each capital counts by itself: "ABCPage" becomes "A
    // B C Page".
    if (i > 0 && name[i] >= 'A' && name[i] <= 'Z') out += ' ';
    out += name[i];
  }
  return out;
}

bool may_delete_version(long long time, const std::string& who) {
  if (g_user.has('s')) return true;
  // One day is the limit for everybody without s, and an age of exactly 86400 seconds still
  // passes. Within it, d covers versions saved by "anonymous", and a logged-in user may delete
  // their own.
  long long age = static_cast<long long>(clock_now()) - time;
  if (age > 86400) return false;
  if (g_user.has('d') && who == "anonymous") return true;
  return !g_user.anonymous && who == g_user.id;
}

std::string wiki_clean_text(const char* text) {
  std::string s = text ? text : "";
  // Leading white space up to and including its last line end.
  std::size_t lead = 0, cut = 0;
  while (lead < s.size() && (s[lead] == ' ' || s[lead] == '\t' || s[lead] == '\r' || s[lead] == '\n' ||
                             s[lead] == '\f' || s[lead] == '\v')) {
    // Remembers the position after the last line end seen, so the indentation of the first real
    // line survives: for "\n\n  Hi" the scan stops at 4 with cut at 2, and the text starts as "
    // Hi".
    if (s[lead] == '\n') cut = lead + 1;
    ++lead;
  }
  std::string out;
  out.reserve(s.size() - cut);
  std::size_t pending = 0;  // blanks held back until we know what follows
  for (std::size_t i = cut; i < s.size(); ++i) {
    char c = s[i];
    // CR is held back like a blank, so it vanishes before LF but is kept when other text follows
    // it on the line.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pending;
      continue;
    }
    if (c == '\n') {
      pending = 0;
      out += '\n';
      continue;
    }
    if (pending) {
      // The held blanks are exactly the bytes just before i, because any other character resets
      // the count. Copying them from the source keeps their mix of spaces and tabs.
      out.append(s, i - pending, pending);
      pending = 0;
    }
    out += c;
  }
  // Blanks still pending at the end were never copied. This loop takes off the line ends, form
  // feeds and vertical tabs that were, so input of nothing but white space gives an empty string.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t' || out.back() == '\f' ||
                          out.back() == '\v' || out.back() == '\r'))
    out.pop_back();
  return out;
}

int wiki_seed() { return wiki_builtin_load(); }

long long wiki_now() { return static_cast<long long>(clock_now()); }

long long wiki_time_param(const char* name) {
  const char* v = form_param(name);
  if (!v) return 0;
  long long t = throttle_parse_int(v, 0);
  return t > 0 && t <= std::numeric_limits<long long>::max() / 2 ? t : 0;
}

// Times are stored negated, so ascending invtime means newest first and "saved at or before t"
// becomes invtime >= -t. With versions saved at 100, 200 and 300, t = 250 gives the bound -250,
// and the first row is -200, the version of time 200.
long long wiki_invtime_bound(long long t) { return t ? -t : std::numeric_limits<long long>::min(); }

// ---------------------------------------------------------------- wiki

void page_wiki() {
  // Over the limit the page shows just the newest version: time and diff parameters are ignored,
  // and the edit, history, text and diff links are left out.
  bool over = request_over_limit();
  db_register_functions();

  long long t = over ? 0 : wiki_time_param("t");
  const char* diff_param = over ? nullptr : form_param("diff");
  bool diff = diff_param && throttle_parse_int(diff_param, 0) != 0;
  std::string requested = form_param("p", "");
  // Tested apart from is_home_page, which needs a stored page: the owner keeps the requested name
  // even before writing anything there.
  bool my_home = is_my_home_page(requested);
  bool home = my_home || is_home_page(requested);
  std::string name = home || is_wikiword(requested) ? requested : std::string("WikiIndex");

  // Row 0 is the version to show and row 1 the one before it, which decides whether a diff and a
  // history exist.
  db_result r = db_query(
      "SELECT -invtime, locked, who, ipaddr, text FROM wiki WHERE name=%Q AND invtime>=%lld ORDER BY invtime LIMIT 2",
      name, wiki_invtime_bound(t));
  bool exists = r.rows() >= 1;
  bool has_prev = r.rows() >= 2;
  if (!has_prev) diff = false;
  // The real save time of the version, which may be earlier than the t asked for. The links below
  // use it so that they name a stored version.
  long long shown = exists ? throttle_parse_int(r.at(0, 0).c_str(), 0) : 0;
  long long prev = has_prev ? throttle_parse_int(r.at(1, 0).c_str(), 0) : 0;
  bool locked = exists && r.at(0, 1) == "1";

  // Old versions cannot be edited. The rights are the same as in wiki_may_edit, so a change to one
  // must be made in the other too.
  bool editable = !t && !over &&
                  (g_user.has('a') || my_home || (!home && g_user.has('k') && !locked));
  // The owner and holders of s pass even on a locked page. Others need an unlocked page that is no
  // home page, and a version that may_delete_version accepts.
  bool deletable = exists && (my_home || g_user.has('s') ||
                              (!home && !locked && may_delete_version(shown, r.at(0, 2))));

  page_standard_menu(name == "WikiIndex" ? "wiki" : nullptr, "search?w=1");
  page_add_help("CvswickWiki");
  page_add_action("wikitoc", _("Contents"));
  if (editable) {
    page_add_action(text_printf("wikiedit?p=%t", name).c_str(), _("Edit"));
    if (config_get_int("max_attach_size", 102400) > 0)
      page_add_action(text_printf("attach_add?tn=%t", name).c_str(), _("Attach"));
  }
  // The history box appears only when a time is given, so this link passes the time of the version
  // already on view.
  if (!t && has_prev && !over) page_add_action(text_printf("wiki?p=%t&t=%lld", name, shown).c_str(), _("History"));
  if (!over) page_add_action(text_printf("wiki.txt?p=%t&t=%lld", name, shown).c_str(), _("Text"));
  if (diff)
    page_add_action(text_printf("wiki?p=%t&t=%lld", name, shown).c_str(), _("No-Diff"));
  else if (has_prev && !over)
    page_add_action(text_printf("wiki?p=%t&t=%lld&diff=1", name, shown).c_str(), _("Diff"));
  if (deletable) {
    // Without t the link leaves the time out, and the delete page then picks the newest version.
    if (t) page_add_action(text_printf("wikidel?p=%t&t=%lld", name, shown).c_str(), _("Delete"));
    else page_add_action(text_printf("wikidel?p=%t", name).c_str(), _("Delete"));
  }
  wiki_tool_links(nullptr, name.c_str(), shown, prev);
  page_header_link(text_printf("search?s=%t&w=1", name).c_str(), "%s", split_wikiword(name));

  if (t && !diff) {
    out_printf("<table align=\"right\" cellpadding=0 cellspacing=0 border=0 hspace=10 vspace=10>\n"
               "<tr><td class=\"border1\">\n"
               "<table width=\"100%%\" border=0 cellpadding=4 cellspacing=0>\n"
               "<tr class=\"bkgnd1\"><td valign=\"top\" align=\"left\"><b>%s</b></td></tr>\n"
               "<tr><td class=\"page\" valign=\"top\" align=\"left\">\n",
               _("Page History"));
    // Lists the versions of the page whatever t is, newest first. The one on view is set in bold,
    // the others are links.
    db_result h = db_query("SELECT ldate(-invtime), who, -invtime FROM wiki WHERE name=%Q ORDER BY invtime", name);
    for (std::size_t i = 0; i < h.rows(); ++i) {
      long long vt = throttle_parse_int(h.at(i, 2).c_str(), 0);
      if (vt == shown)
        out_printf("<b>%h %h</b><br>\n", h.at(i, 0), h.at(i, 1));
      else
        out_printf("<a href=\"wiki?p=%t&amp;t=%lld\">%h</a> %h<br>\n", name, vt, h.at(i, 0), h.at(i, 1));
    }
    out_printf("<a href=\"wiki?p=%t\">%s</a>\n</td></tr></table>\n</td></tr></table>\n", name, _("Turn Off History"));
  }

  if (diff) {
    // The older text goes first. Row 1 is sure to exist, since diff was cleared above when there
    // was no earlier version.
    text_diff(3, r.at(1, 4).c_str(), r.at(0, 4).c_str());
  } else if (exists) {
    // Built from the parsed number alone, so it is safe inside attributes.
    std::string suffix = t ? text_printf("&amp;t=%lld", t) : std::string();
    render_markup(r.at(0, 4).c_str(), suffix.c_str(), name.c_str());
    attachment_list(name.c_str(), _("<h3>Attachments:</h3>\n"), "");
  } else if (my_home) {
    out_printf("<i>%s</i>\n", _("You haven't written anything on your home page..."));
  } else {
    out_printf("<i>%s</i>\n", _("This page has not been created..."));
  }
  page_footer();
}

// ---------------------------------------------------------------- wiki.txt

void page_wiki_txt() {
  long long t = wiki_time_param("t");
  long long when = t ? t : wiki_now();
  std::string requested = form_param("p", "");
  std::string name = is_wikiword(requested) ? requested : std::string("WikiIndex");
  db_result r = db_query("SELECT text, invtime FROM wiki WHERE name=%Q AND invtime>=%lld ORDER BY invtime LIMIT 1",
                         name, wiki_invtime_bound(t));
  // The date is sent only when the version found was saved at exactly this time. With a version of
  // 200, t = 200 qualifies and t = 250 does not; without t, the current second has to match.
  if (!r.empty() && -throttle_parse_int(r.at(0, 1).c_str(), 0) == when) {
    reply_add_header("Last-Modified: " + http_date(static_cast<time_t>(when)) + "\r\n");
    reply_check_not_modified(static_cast<time_t>(when));
  }
  reply_set_content_type("text/plain");
  if (!r.empty()) reply_append(r.at(0, 0).data(), r.at(0, 0).size());
}

// ---------------------------------------------------------------- wikitoc

void page_wikitoc() {
  db_register_functions();
  // Only the presence of a parameter counts, and ctime wins over mtime. Within the group of a
  // page, the smallest time is its first version and the largest its newest.
  const char* key = form_param("ctime") ? "min(-invtime)" : form_param("mtime") ? "max(-invtime)" : "name";
  const char* dir = form_param("desc") ? " DESC" : "";
  page_standard_menu("wiki", "search?w=1");
  page_add_help("CvswickWiki");
  page_header(_("Wiki Table Of Contents"));
  out_printf("<table cellpadding=2 cellspacing=0 border=0>\n<tr>\n");
  out_printf("<th class=\"head\" align=\"left\"><a href=\"wikitoc\">%s</a></th>\n", _("Page Name"));
  out_printf("<th class=\"head\" align=\"left\"><a href=\"wikitoc?ctime=1&amp;desc=1\">%s</a></th>\n",
             _("Created"));
  out_printf("<th class=\"head\" align=\"left\"><a href=\"wikitoc?mtime=1&amp;desc=1\">%s</a></th>\n</tr>\n",
             _("Last Modified"));
  // The sort key and direction are fixed texts chosen above.
  db_result r = db_query_sql(std::string("SELECT name, ldate(min(-invtime)), ldate(max(-invtime)) FROM wiki "
                                         "GROUP BY name ORDER BY ") + key + dir);
  for (std::size_t i = 0; i < r.rows(); ++i) {
    out_printf("<tr><td><a href=\"wiki?p=%t\">%h</a>&nbsp;&nbsp;</td><td>%h&nbsp;&nbsp;</td><td>%h</td></tr>\n",
               r.at(i, 0), r.at(i, 0), r.at(i, 1), r.at(i, 2));
  }
  out_printf("</table>\n");
  page_footer();
}

// ---------------------------------------------------------------- wikihints

void page_wikihints() {
  page_standard_menu("wiki", "search?w=1");
  page_add_help("FormattingWikiPages");
  page_header(_("Wiki Formatting Hints"));
  markup_hints();
  page_footer();
}
