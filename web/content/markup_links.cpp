// Links to tickets, check-ins and user home pages.
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/markup.h"
#include "content/markup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"

using namespace markup_detail;

namespace {
// Writes references to tickets, check-ins and user pages as HTML, or as plain text when the viewer
// lacks the permission. The three link functions look first in g_lookups, the cache of the render
// in progress, and on a miss query the database and store the answer whether or not a row was
// found. markup_preload fills the same maps with one query per kind, so it has to run while
// g_lookups is set and before the links are written. The highest ticket and check-in numbers are
// kept apart from that, in process-wide variables that last until markup_forget_cache is called.
bool g_max_loaded = false;
int g_max_ticket = 0;
int g_max_checkin = 0;

// Gives 0 when the text has no digits or does not fit an int, so an empty table yields a highest
// number of 0.
int to_int(const std::string& s) {
  int v = 0;
  std::size_t used = 0;
  return parse_number(s.c_str(), &v, &used) ? v : 0;
}

void load_max() {
  if (g_max_loaded) return;
  // Set before the database is tried: if it is unavailable, both numbers stay 0 and are not asked
  // for again until markup_forget_cache clears the flag.
  g_max_loaded = true;
  if (!db_available()) return;
  g_max_ticket = to_int(db_short_value("0", "SELECT max(tn) FROM ticket"));
  g_max_checkin = to_int(db_short_value("0", "SELECT max(cn) FROM chng"));
}
}  // namespace

namespace markup_detail {
int max_ticket_number() {
  load_max();
  return g_max_ticket;
}
int max_checkin_number() {
  load_max();
  return g_max_checkin;
}
// The leading blank lets the text follow another attribute directly.
const char* nofollow_text() { return g_user.nofollow_link ? " rel=\"nofollow\"" : ""; }
}  // namespace markup_detail

void markup_forget_cache() {
  g_max_loaded = false;
  g_max_ticket = g_max_checkin = 0;
}

void ticket_link(int tn, int report) {
  if (!g_user.has('r')) {
    out_printf("#%d", tn);
    return;
  }
  std::string url = report > 0 ? link_printf("tktview?tn=%d,%d", tn, report) : link_printf("tktview?tn=%d", tn);
  if (g_user.ticket_linkinfo) {
    std::optional<std::pair<std::string, std::string>> row;
    auto* cached = g_lookups ? &g_lookups->tickets : nullptr;
    // The default-constructed iterator only gives `it` a type when there is no cache; it is never
    // compared, because the test below checks cached first.
    auto it = cached ? cached->find(tn) : decltype(cached->find(tn))();
    if (cached && it != cached->end()) {
      row = it->second;
    } else {
      db_result r = db_query(
          "SELECT title,status FROM ticket WHERE tn=%d AND title IS NOT NULL AND status IS NOT NULL", tn);
      // For an unknown ticket row stays empty and is cached that way, so a text naming it ten
      // times asks once.
      if (!r.empty()) row.emplace(r.at(0, 0), r.at(0, 1));
      if (cached) cached->emplace(tn, row);
    }
    if (row) {
      const std::string& status = row->second;
      out_printf("<a href=\"%s\" title=\"%h\">", url, row->first);
      // A status starting with 'n' or 'a', such as new or active, leaves the number plain; any
      // other, an empty one included, is struck through.
      if (!status.empty() && (status[0] == 'n' || status[0] == 'a')) out_printf("#%d", tn);
      else out_printf("<strike>#%d</strike>", tn);
      out_printf("</a>");
      return;
    }
  }
  out_printf("<a href=\"%s\">#%d</a>", url, tn);
}

void chng_link(int cn) {
  if (!g_user.has('r')) {
    out_printf("[%d]", cn);
    return;
  }
  std::string url = link_printf("chngview?cn=%d", cn);
  if (g_user.checkin_linkinfo) {
    std::optional<std::array<std::string, 4>> row;
    auto* cached = g_lookups ? &g_lookups->checkins : nullptr;
    auto it = cached ? cached->find(cn) : decltype(cached->find(cn))();
    if (cached && it != cached->end()) {
      row = it->second;
    } else {
      db_result r = db_query(
          "SELECT milestone,user,message,branch FROM chng WHERE cn=%d"
          " AND milestone IS NOT NULL AND user IS NOT NULL AND message IS NOT NULL",
          cn);
      // The query has no NOT NULL condition on branch, so a check-in without one still gets its
      // row.
      if (!r.empty()) row = std::array<std::string, 4>{r.at(0, 0), r.at(0, 1), r.at(0, 2), r.at(0, 3)};
      if (cached) cached->emplace(cn, row);
    }
    if (row) {
      const std::string& milestone = (*row)[0];
      const std::string& user = (*row)[1];
      std::string message = (*row)[2];
      const std::string& branch = (*row)[3];
      if (!milestone.empty() && milestone[0] != '0') {
        out_printf(_("<a href=\"%s\" title=\"Milestone [%d] %h (By %h)\">[%d]</a>"), url, cn, message, user,
                   cn);
        return;
      }
      // The title attribute opened here stays open through the optional branch and is closed by
      // the quote in the last out_printf, so the order of these calls matters.
      out_printf(_("<a href=\"%s\" title=\"Check-in [%d]"), url, cn);
      if (!branch.empty()) out_printf(_(" on branch %h"), branch);
      out_printf(": ");
      bool cut = abbreviate_text(message, 100, 300);
      out_printf(_("%h%s (By %h)\">[%d]</a>"), message, cut ? "..." : "", user, cn);
      return;
    }
  }
  out_printf("<a href=\"%s\">[%d]</a>", url, cn);
}

std::string user_link_html(const char* user) {
  std::string id = user ? user : "";
  // A null user counts as an empty id. Without the 'j' permission the id comes back as escaped
  // text and no lookup is made.
  if (!g_user.has('j') || id.empty()) return html_escape(id);
  bool exists = false;
  auto* cached = g_lookups ? &g_lookups->wiki : nullptr;
  auto it = cached ? cached->find(id) : decltype(cached->find(id))();
  if (cached && it != cached->end()) {
    exists = it->second;
  } else {
    exists = db_exists("SELECT 1 FROM wiki WHERE name='%q'", id);
    if (cached) cached->emplace(id, exists);
  }
  if (exists) return text_printf("<a href=\"%s\">%h</a>", link_printf("wiki?p=%t", id), id);
  return html_escape(id);
}

namespace {

// The numbers after `open` in the texts ("#12", "[7]"), each once.
std::vector<int> numbers_after(const std::vector<std::string>& texts, char open, char close) {
  std::vector<int> out;
  std::unordered_set<int> seen;
  for (const std::string& t : texts) {
    for (std::size_t at = t.find(open); at != std::string::npos; at = t.find(open, at + 1)) {
      // Reading at most nine digits keeps the value, up to 999999999, within an int. With close
      // set, the digits must end right at it: "[7]" gives 7, "[7a]" gives nothing. With close 0,
      // "#12a" gives 12.
      std::size_t p = at + 1, q = p;
      while (q < t.size() && q - p < 9 && std::isdigit(static_cast<unsigned char>(t[q]))) ++q;
      if (q == p || (close && (q >= t.size() || t[q] != close))) continue;
      int n = std::atoi(t.substr(p, q - p).c_str());
      if (n > 0 && seen.insert(n).second) out.push_back(n);
    }
  }
  return out;
}

// Turns {12, 7} into "12,7" for an IN list. Callers skip an empty vector, which would leave "IN
// ()".
std::string number_list(const std::vector<int>& numbers) {
  std::string list;
  for (int n : numbers) list += (list.empty() ? "" : ",") + std::to_string(n);
  return list;
}

}  // namespace

void markup_preload(const std::vector<std::string>& pages, const std::vector<std::string>& texts) {
  if (!g_lookups || !db_available()) return;
  if (g_user.has('j')) {
    std::string list;
    std::unordered_set<std::string> asked;
    for (const std::string& u : pages) {
      if (u.empty() || g_lookups->wiki.count(u) || !asked.insert(u).second) continue;
      list += (list.empty() ? "" : ",") + db_printf("%Q", u);
    }
    if (!list.empty()) {
      // Names start as false and the rows found turn them true, so a missing page is a known
      // answer that user_link_html need not query again.
      for (const std::string& u : asked) g_lookups->wiki.emplace(u, false);
      db_result r = db_query_sql("SELECT DISTINCT name FROM wiki WHERE name IN (" + list + ")");
      for (const std::string& name : r.cells) g_lookups->wiki[name] = true;
    }
  }
  if (!g_user.has('r')) return;
  if (g_user.ticket_linkinfo) {
    std::vector<int> wanted;
    for (int n : numbers_after(texts, '#', 0))
      if (!g_lookups->tickets.count(n)) wanted.push_back(n);
    if (!wanted.empty()) {
      // Numbers without a row stay nullopt, which ticket_link shows as a bare link. The query has
      // the same conditions as the one there, so both ways give the same answer.
      for (int n : wanted) g_lookups->tickets.emplace(n, std::nullopt);
      db_result r = db_query_sql("SELECT tn,title,status FROM ticket WHERE tn IN (" + number_list(wanted) +
                                 ") AND title IS NOT NULL AND status IS NOT NULL");
      for (std::size_t i = 0; i < r.rows(); ++i)
        g_lookups->tickets[std::atoi(r.at(i, 0).c_str())] = std::make_pair(r.at(i, 1), r.at(i, 2));
    }
  }
  if (g_user.checkin_linkinfo) {
    std::vector<int> wanted;
    for (int n : numbers_after(texts, '[', ']'))
      if (!g_lookups->checkins.count(n)) wanted.push_back(n);
    if (!wanted.empty()) {
      for (int n : wanted) g_lookups->checkins.emplace(n, std::nullopt);
      // cn comes first here, so the other columns are read from 1 to 4 but stored as 0 to 3, the
      // order in which chng_link indexes them.
      db_result r = db_query_sql("SELECT cn,milestone,user,message,branch FROM chng WHERE cn IN (" +
                                 number_list(wanted) +
                                 ") AND milestone IS NOT NULL AND user IS NOT NULL AND message IS NOT NULL");
      for (std::size_t i = 0; i < r.rows(); ++i)
        g_lookups->checkins[std::atoi(r.at(i, 0).c_str())] =
            std::array<std::string, 4>{r.at(i, 1), r.at(i, 2), r.at(i, 3), r.at(i, 4)};
    }
  }
}
