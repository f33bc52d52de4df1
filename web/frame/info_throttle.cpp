// The administrator's listing of the access_load table.
#include <ctime>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/throttle.h"

namespace {

// The ORDER BY clause for the `ob` parameter: only these three fixed texts
// ever reach the SQL.
const char* order_clause(const char* ob) {
  if (!ob || ob[0] == '1') return "ORDER BY load DESC";
  if (ob[0] == '2') return "ORDER BY ipaddr";
  return "ORDER BY lastaccess DESC";
}

}  // namespace

void page_info_throttle() {
  // A reset is posted by this page's own form; any other changes nothing
  // and the list is shown again, with the form that carries the token.
  bool refused = false;
  if (post_param("reset")) {
    if (csrf_check()) {
      db_execute("DELETE FROM access_load WHERE lastaccess<%lld",
                 static_cast<long long>(clock_now()) - 86400);
    } else {
      refused = true;
    }
  }
  const char* order = order_clause(query_param("ob"));
  long long limit = throttle_parse_int(query_param("limit", "50"), 50);
  if (limit <= 0) limit = -1;

  page_add_menu("setup", _("Main Setup Menu"));
  page_add_help("CvswickAdminAbuse");
  page_add_action("info_throttle#reset", _("Remove Older Entries"));
  if (limit < 0) {
    page_add_action("info_throttle?limit=50", _("View Top 50"));
  } else {
    page_add_action("info_throttle?limit=-1", _("View All"));
  }
  page_header(_("Throttle Results"));
  if (refused) {
    out_printf(_("<p><span class=\"error\">\n"
                 "This request did not come from this site's own form, so nothing was changed.\n"
                 "Please try again.\n"
                 "</span></p>\n"));
  }
  out_printf(_("<p>Contents of the ACCESS_LOAD table:</p>\n"));
  out_printf("<table border=1 cellspacing=0 cellpadding=2>\n<tr>\n");
  out_printf(_("<th><a href=\"info_throttle?ob=2\">IP Address</a></th>\n"));
  out_printf(_("<th><a href=\"info_throttle?ob=3\">Last Access</a></th>\n"));
  out_printf(_("<th><a href=\"info_throttle?ob=1\">Load</a></th>\n"));
  out_printf("</tr>\n");
  db_result r = db_query("SELECT ipaddr, lastaccess, load FROM access_load %s LIMIT %lld", order, limit);
  for (std::size_t i = 0; i < r.rows(); i++) {
    out_printf("<tr><td>%h</td><td>%h</td><td>%h</td></tr>\n", r.at(i, 0),
               time_text("%Y-%m-%d %H:%M:%S", throttle_parse_int(r.at(i, 1).c_str(), 0), false), r.at(i, 2));
  }
  out_printf("</table>\n");
  out_printf("<form method=\"POST\" action=\"info_throttle\" id=\"reset\">\n");
  csrf_field("info_throttle");
  html_hidden("reset", nullptr, "1");
  html_submit(nullptr, nullptr, nullptr, 0, 0, _("Remove Older Entries"));
  out_printf("</form>\n");
  page_footer();
}
