// Deleting wiki versions: the choice page and the deletion itself.
#include <cstring>
#include <string>

#include "content/wiki.h"
#include "content/wiki_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"

namespace {

long long number(const std::string& s) { return throttle_parse_int(s.c_str(), 0); }

// The URL of the page as the request named it: with the time when one was given.
std::string back_url(const std::string& name, const char* t) {
  // A missing, unreadable, zero or negative time gives the plain page address.
  long long tt = t ? throttle_parse_int(t, 0) : 0;
  if (tt > 0) return text_printf("wiki?p=%t&t=%lld", name, tt);
  return text_printf("wiki?p=%t", name);
}

}  // namespace

// Shows which deletions the visitor may choose for one version and posts the choice to
// page_wikidodel. Nothing is deleted here. The form carries the version's real save time as t2,
// while t serves only to find the way back.
void page_wikidel() {
  db_register_functions();
  std::string name = form_param("p", "");
  if (!is_home_page(name) && !is_wikiword(name)) auth_redirect_to_login();
  long long t = wiki_time_param("t");
  // The version chosen: the one in effect at t, else the newest.
  db_result v = db_query(
      "SELECT -invtime, who, ipaddr, locked FROM wiki WHERE name=%Q AND invtime>=%lld ORDER BY invtime LIMIT 1", name,
      wiki_invtime_bound(t));
  // The lines below read row 0, so they depend on the redirect not returning.
  if (v.empty()) reply_redirect("index");
  long long T = number(v.at(0, 0));
  const std::string& who = v.at(0, 1);
  const std::string& ip = v.at(0, 2);
  bool locked = v.at(0, 3) == "1";
  bool my_home = is_my_home_page(name);
  // Checked again here because the address can be called without the Delete link of the page view.
  if (!g_user.has('s') && !my_home && !may_delete_version(T, who)) auth_redirect_to_login();

  // Times are negated, so a larger invtime is an older version. The chosen one is in neither
  // count: with versions at 100, 200 and 300 and T = 200, older and newer are both 1.
  long long older = number(db_short_value("0", "SELECT count(*) FROM wiki WHERE name=%Q AND invtime>%lld", name, -T));
  long long newer = number(db_short_value("0", "SELECT count(*) FROM wiki WHERE name=%Q AND invtime<%lld", name, -T));
  long long nearby = 0;
  // Counts over all pages and includes the chosen version itself, which is why the choice is
  // offered only when the count is above 1. Without an address the count stays 0.
  if (!ip.empty())
    nearby = number(db_short_value("0", "SELECT count(*) FROM wiki WHERE invtime BETWEEN %lld AND %lld AND ipaddr=%Q",
                                   -T - 3600, -T + 3600, ip));
  bool only = older == 0 && newer == 0;
  bool mighty = my_home || g_user.has('s');

  page_standard_menu(nullptr, nullptr);
  page_add_action(back_url(name, t ? form_param("t") : nullptr).c_str(), _("Cancel"));
  page_add_help("CvswickWiki");
  page_header(_("Verify Delete"));
  out_printf(_("<h2>Delete Wiki Page \"%h\"?</h2>\n"
               "<p>Deleting is irreversible: a deleted version cannot be brought back.\n"
               "Choose what to delete:</p>\n"),
             split_wikiword(name));
  out_printf("<form action=\"wikidodel\" method=\"POST\">\n");
  csrf_field("wikidodel");
  out_printf("<input type=\"hidden\" name=\"p\" value=\"%h\">\n", name);
  if (t) out_printf("<input type=\"hidden\" name=\"t\" value=\"%lld\">\n", t);
  // The version to delete, as found above. With t = 250 and versions at 200 and 300 this is 200,
  // not 250.
  out_printf("<input type=\"hidden\" name=\"t2\" value=\"%lld\">\n", T);
  if (!ip.empty() && nearby > 1) out_printf("<input type=\"hidden\" name=\"ip\" value=\"%h\">\n", ip);
  out_printf("<table cellpadding=5 border=0>\n");
  // A visitor with lesser rights may remove the whole page only when the chosen version is all
  // there is. The button then reads "Yes", as there is nothing to choose between.
  if (!locked && (mighty || only)) {
    out_printf("<tr><td align=\"right\"><input type=\"submit\" name=\"all\" value=\"%h\"></td>\n",
               only ? _("Yes") : _("All"));
    out_printf("<td>%s</td></tr>\n", _("Delete this page with its whole history."));
  }
  // Needs versions on both sides: with none newer this would equal "All", with none older it would
  // equal "One". The text counts the chosen version with the older ones, so older = 1 and newer =
  // 3 reads as 2 deleted and 3 kept.
  if (older > 0 && newer > 0 && mighty) {
    std::string date = db_short_value("", "SELECT ldate(%lld)", T);
    out_printf("<tr><td align=\"right\"><input type=\"submit\" name=\"after\" value=\"%h\"></td>\n<td>", _("Older"));
    out_printf(_("Delete %d historical version(s) from %s and older\nbut retain the %d most recent version(s) of the page."),
               older + 1, date, newer);
    out_printf("</td></tr>\n");
  }
  if (!only) {
    out_printf("<tr><td align=\"right\"><input type=\"submit\" name=\"one\" value=\"%h\"></td>\n", _("One"));
    out_printf("<td>%s</td></tr>\n", _("Delete this version only and keep the others."));
  }
  if (!ip.empty() && nearby > 1) {
    out_printf("<tr><td align=\"right\"><input type=\"submit\" name=\"similar\" value=\"%h\"></td>\n<td>",
               _("Similar"));
    out_printf(_("Delete the %d changes to any page made from the address %h within an hour of this version."),
               nearby, ip);
    out_printf("</td></tr>\n");
  }
  out_printf("<tr><td align=\"right\"><input type=\"submit\" name=\"cancel\" value=\"%h\"></td>\n", _("Cancel"));
  out_printf("<td>%s</td></tr>\n</table>\n</form>\n", _("Delete nothing."));
  page_footer();
}

// Carries out the choice made on the page of page_wikidel. The order matters: the parameters are
// checked first, then cancel, then the form token, and only after that are rights turned into SQL
// terms and rows deleted. The visitor ends on what is left of the page.
void page_wikidodel() {
  db_register_functions();
  std::string name = form_param("p", "");
  // The version's time: a save time the arithmetic below can negate and
  // widen by an hour; anything else counts as missing.
  long long t2 = wiki_time_param("t2");
  if (!t2 || (!is_home_page(name) && !is_wikiword(name))) auth_redirect_to_login();
  const char* tp = form_param("t");
  // Comes before the token check because cancelling changes nothing.
  if (form_param("cancel")) reply_redirect(back_url(name, tp).c_str());
  if (!csrf_check()) {
    // A forged or stale request: ask again, with a valid token this time.
    std::string again = text_printf("wikidel?p=%t", name);
    if (tp && throttle_parse_int(tp, 0) > 0) again += text_printf("&t=%lld", throttle_parse_int(tp, 0));
    reply_redirect(again.c_str());
  }
  bool similar = form_param("similar") != nullptr;
  bool my_home = is_my_home_page(name);
  // Extra terms of every delete, fixed texts chosen by the visitor's rights.
  const char* restrict_sql;
  // An owner's free hand covers their own page only; "similar" reaches other pages, so there the
  // owner is limited like other users. The time term keeps versions of the last day: with now() =
  // 1000000 the bound is -913600, so a save at 950000 (invtime -950000) qualifies and one at
  // 900000 does not.
  if (g_user.has('s') || (my_home && !similar))
    restrict_sql = "";
  else if (g_user.has('d'))
    restrict_sql = " AND (who='anonymous' OR who=user()) AND invtime<86400-now()";
  else if (!g_user.anonymous)
    restrict_sql = " AND who=user() AND invtime<=86400-now()";
  else
    auth_redirect_to_login();

  // "All" is not offered for a locked page, whoever asks.
  bool locked = db_short_value("0", "SELECT locked FROM wiki WHERE name=%Q ORDER BY invtime LIMIT 1", name) == "1";
  if (form_param("all") && !locked) {
    // One transaction holds the delete and the test for remaining versions. It must be committed
    // before the redirect.
    db_begin_immediate();
    db_execute_sql(db_printf("DELETE FROM wiki WHERE name=%Q", name) + restrict_sql);
    // The added terms may have spared some versions. Attachments go only when no version of the
    // page is left.
    if (!db_exists("SELECT 1 FROM wiki WHERE name=%Q", name)) db_execute("DELETE FROM attachment WHERE tn=%Q", name);
    db_commit();
    reply_redirect("wiki?p=WikiIndex");
  }
  if (similar) {
    // An empty address deletes nothing. The span is the same hour either way that page_wikidel
    // counted.
    const char* ip = form_param("ip", "");
    if (*ip)
      db_execute_sql(db_printf("DELETE FROM wiki WHERE invtime BETWEEN %lld AND %lld AND ipaddr=%Q", -t2 - 3600,
                               -t2 + 3600, ip) +
                     restrict_sql);
  } else if (form_param("one")) {
    db_execute_sql(db_printf("DELETE FROM wiki WHERE name=%Q AND invtime=%lld", name, -t2) + restrict_sql);
  } else if (form_param("after") && (my_home || g_user.has('s'))) {
    // Removes the chosen version and everything older. No extra terms are needed, since the branch
    // admits only the owner and holders of s.
    db_execute("DELETE FROM wiki WHERE name=%Q AND invtime>=%lld", name, -t2);
  }
  std::string newest;
  // Goes to the newest version that is left, with its time, so the history box shows the result.
  // If none is left, the plain page address is used.
  if (db_short_query(&newest, "SELECT -invtime FROM wiki WHERE name=%Q ORDER BY invtime LIMIT 1", name))
    reply_redirect(text_printf("wiki?p=%t&t=%lld", name, number(newest)).c_str());
  reply_redirect(text_printf("wiki?p=%t", name).c_str());
}
