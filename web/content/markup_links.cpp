// Links to tickets, check-ins and user home pages.
#include <string>

#include "content/markup.h"
#include "content/markup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"

using namespace markup_detail;

namespace {
// Writes the links that wiki text makes to tickets, check-ins and user home pages, and holds the
// highest ticket and check-in numbers for the process. The link writers first test the reader's
// permission and fall back to plain text, then look up a row for the tooltip if the user's
// settings ask for it, and end with a bare link when no row is found. Rows come from g_lookups
// while a render is in progress and from the database otherwise. The two maxima are read together
// on first use and stay until markup_forget_cache clears them.
bool g_max_loaded = false;
int g_max_ticket = 0;
int g_max_checkin = 0;

int to_int(const std::string& s) {
  int v = 0;
  std::size_t used = 0;
  return parse_number(s.c_str(), &v, &used) ? v : 0;
}

// The flag is set before the database is tested, so a failed or empty lookup leaves 0 and is not
// tried again until markup_forget_cache runs.
void load_max() {
  if (g_max_loaded) return;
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
  // A positive report number travels behind the ticket number, as in tn=12,3 for ticket 12 and
  // report 3.
  std::string url = report > 0 ? link_printf("tktview?tn=%d,%d", tn, report) : link_printf("tktview?tn=%d", tn);
  if (g_user.ticket_linkinfo) {
    std::optional<std::pair<std::string, std::string>> row;
    auto* cached = g_lookups ? &g_lookups->tickets : nullptr;
    // The decltype operand is not evaluated, so a null cache is not dereferenced here; the
    // iterator is then left unused.
    auto it = cached ? cached->find(tn) : decltype(cached->find(tn))();
    if (cached && it != cached->end()) {
      row = it->second;
    } else {
      db_result r = db_query(
          "SELECT title,status FROM ticket WHERE tn=%d AND title IS NOT NULL AND status IS NOT NULL", tn);
      if (!r.empty()) row.emplace(r.at(0, 0), r.at(0, 1));
      // A miss is stored too, as an empty optional, so a ticket that does not exist costs one
      // query per render.
      if (cached) cached->emplace(tn, row);
    }
    if (row) {
      const std::string& status = row->second;
      out_printf("<a href=\"%s\" title=\"%h\">", url, row->first);
      // A status starting with n or a, such as new or active, shows the number plain; others, and
      // an empty one, strike it out.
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
      // The branch is not among the NOT NULL tests, so its absence does not cost the link its
      // title.
      db_result r = db_query(
          "SELECT milestone,user,message,branch FROM chng WHERE cn=%d"
          " AND milestone IS NOT NULL AND user IS NOT NULL AND message IS NOT NULL",
          cn);
      if (!r.empty()) row = std::array<std::string, 4>{r.at(0, 0), r.at(0, 1), r.at(0, 2), r.at(0, 3)};
      if (cached) cached->emplace(cn, row);
    }
    if (row) {
      const std::string& milestone = (*row)[0];
      const std::string& user = (*row)[1];
      // A copy, because abbreviate_text shortens it in place and the row may not be changed.
      std::string message = (*row)[2];
      const std::string& branch = (*row)[3];
      if (!milestone.empty() && milestone[0] != '0') {
        out_printf(_("<a href=\"%s\" title=\"Milestone [%d] %h (By %h)\">[%d]</a>"), url, cn, message, user,
                   cn);
        return;
      }
      // The title attribute opened here is closed by the last piece below, so the translated
      // pieces must keep their quotes in step.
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
  if (g_user.has('j') && !id.empty() && db_exists("SELECT 1 FROM wiki WHERE name='%q'", id))
    return text_printf("<a href=\"%s\">%h</a>", link_printf("wiki?p=%t", id), id);
  return html_escape(id);
}
