// Ticket editing (`tktedit`, including deletion) and appending remarks
// (`tktappend`).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "content/attach.h"
#include "content/markup.h"
#include "content/spam_check.h"
#include "content/ticket.h"
#include "content/ticket_internal.h"
#include "content/ticket_model.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/crypto.h"
#include "frame/clock.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "repo/scm.h"

using namespace ticket_detail;

namespace {

// The editable fields are the model's (ticket_model.h), in its order.
const ticket_field* const k_fields = ticket_fields;
// The arrays of edit_state and shown_values have one slot per model field, enabled or not, so an
// index means the same field in the query's columns and in the "seen" token.
constexpr int k_nfields = static_cast<int>(ticket_field_count);
// These are indexes into k_fields, so their order must stay that of ticket_fields. F_EXTRA1 has to
// be the last name: edit_form treats the slots from there to the end as the extra fields.
enum {
  F_TYPE, F_STATUS, F_DERIVED, F_VERSION, F_ASSIGNED, F_SEVERITY, F_PRIORITY, F_SUBSYSTEM, F_OWNER,
  F_TITLE, F_DESCRIPTION, F_REMARKS, F_CONTACT, F_EXTRA1
};

const char* k_forged = N_("This request did not come from this site's own form, so nothing was "
                          "changed. Please try again.");

// new_value is what the form displays and what a save writes, old_value what the database held.
// acceptable turns false when an expected field is missing or a text is spam, and then nothing is
// saved.
struct edit_state {
  bool enabled[k_nfields] = {};
  std::vector<std::string> old_value = std::vector<std::string>(k_nfields);
  std::vector<std::string> new_value = std::vector<std::string>(k_nfields);
  long long revision = 0;  // the ticket's revision when its values were read
  bool acceptable = true;
  std::string message;
};

// Reads the ticket into st (old values and revision, in one statement, so
// the two agree) and decides the new values; false when there is no such
// ticket.
bool load_and_decide(int tn, edit_state& st) {
  // A disabled field selects the constant '' so that column i stays field i and the revision lands
  // in column k_nfields. Each entry brings its own comma, the last one separating the fields from
  // the revision.
  std::string cols;
  for (int i = 0; i < k_nfields; i++) {
    st.enabled[i] = ticket_field_enabled(k_fields[i]);
    cols += st.enabled[i] ? k_fields[i].name : "''";
    cols += ",";
  }
  db_result r = db_query_sql(
      db_printf("SELECT %s coalesce((SELECT rev FROM tktrev WHERE tktrev.tn=ticket.tn),0) FROM ticket WHERE tn=%d",
                cols, tn));
  if (r.rows() == 0) return false;
  st.revision = ll_of(r.at(0, k_nfields));
  st.acceptable = true;
  for (int i = 0; i < k_nfields; i++) {
    if (!st.enabled[i]) continue;
    st.old_value[i] = clean_text(r.at(0, i));
    const char* v = form_param(k_fields[i].param);
    if (!v) {
      // A plain request for the page sends no field parameters, so it takes this path and displays
      // the stored values.
      st.new_value[i] = st.old_value[i];
      // Visitors who are not logged in get no contact field.
      if (!(i == F_CONTACT && g_user.anonymous)) st.acceptable = false;
      continue;
    }
    st.new_value[i] = ticket_clean(k_fields[i], v);
    std::string msg;
    // The new text is checked against the stored one, so links the field already had do not count.
    // This runs for a preview too, where a hit also adds the throttle penalty. The first message
    // found is kept.
    if (k_fields[i].kind == ticket_kind::text && spam_check(st.old_value[i].c_str(), st.new_value[i].c_str(), &msg)) {
      st.acceptable = false;
      if (st.message.empty()) st.message = msg;
    }
  }
  return true;
}

// What the edit form was filled with, carried in its hidden field "seen":
// the ticket's revision, then per field the length and a digest of the
// value shown ("<rev>-<len>.<digest>_<len>.<digest>...").  Revisions only
// grow, so a form from before any later change (an undo included) is
// always recognised as older.
struct shown_values {
  long long revision = -1;
  std::size_t length[k_nfields] = {};
  std::string digest[k_nfields];
};

// The first 8 bytes of the MD5 make 16 hex digits, the length parse_seen insists on.
std::string value_digest(const std::string& v) { return hex_encode(md5_raw(v.data(), v.size()).substr(0, 8)); }

// Describes old_value, the stored text, not what the visitor typed. With revision 12 and a first
// field of 3 bytes the token starts "12-3.", then come 16 hex digits, "_" and the next field.
// Disabled fields appear as empty values, which keeps the count at k_nfields.
std::string seen_token(const edit_state& st) {
  std::string t = text_printf("%lld", st.revision);
  for (int i = 0; i < k_nfields; i++)
    t += text_printf("%c%lld.%s", i ? '_' : '-', static_cast<long long>(st.old_value[i].size()),
                     value_digest(st.old_value[i]));
  return t;
}

// The request's "seen" field; false when it is absent or not such a token.
bool parse_seen(shown_values* out) {
  const char* v = form_param("seen");
  if (!v) return false;
  std::string t = v;
  std::size_t dash = t.find('-');
  // Allows a revision of at most 17 digits, which ll_of reads in full before its own limit
  // applies.
  if (dash == std::string::npos || dash == 0 || dash > 17) return false;
  std::string rev = t.substr(0, dash);
  if (rev.find_first_not_of("0123456789") != std::string::npos) return false;
  shown_values sv;
  sv.revision = ll_of(rev);
  std::size_t p = dash + 1;
  for (int i = 0; i < k_nfields; i++) {
    std::size_t dot = t.find('.', p);
    if (dot == std::string::npos || dot == p || dot - p > 10) return false;
    std::string len = t.substr(p, dot - p);
    if (len.find_first_not_of("0123456789") != std::string::npos) return false;
    sv.length[i] = static_cast<std::size_t>(ll_of(len));
    std::string d = t.substr(dot + 1, 16);
    if (d.size() != 16 || d.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    sv.digest[i] = d;
    // Steps over the dot and the digest: in a token starting "12-3." the dot is at 4, the digest
    // fills 5 to 20 and p becomes 21, where "_" or the end must follow.
    p = dot + 17;
    if (i + 1 < k_nfields) {
      if (p >= t.size() || t[p] != '_') return false;
      ++p;
    }
  }
  // A token with more fields than the model has is refused here; out is written only after
  // everything matched.
  if (p != t.size()) return false;
  *out = sv;
  return true;
}

bool same_as_shown(const shown_values& sv, int i, const std::string& v) {
  return v.size() == sv.length[i] && value_digest(v) == sv.digest[i];
}

// A form filled before other changes of the ticket: each field that only
// the other changes touched keeps their value; a field that this
// submission changed too takes the submission's value, except that remarks
// appended since the form was shown stay appended after the submitted
// remarks.  Called with the current values read inside the saving
// transaction.
void keep_later_changes(const shown_values& sv, edit_state& st) {
  if (sv.revision == st.revision) return;  // nothing changed since
  for (int i = 0; i < k_nfields; i++) {
    // Example for the steps below: the form showed the title "A" and the ticket now says "B".
    // Submitting "A" saves "B", submitting "C" saves "C". If the ticket still says "A", the
    // submitted title stands.
    if (!st.enabled[i] || st.new_value[i] == st.old_value[i]) continue;
    const std::string& current = st.old_value[i];
    if (same_as_shown(sv, i, current)) continue;  // only this edit changes it
    if (same_as_shown(sv, i, st.new_value[i])) {
      st.new_value[i] = current;  // left as shown: the later value stays
      continue;
    }
    // Remarks count as appended to when the current text is longer than the shown one and begins
    // with it. If 100 bytes were shown and 130 are stored, the first 100 are checked against the
    // digest and the last 30 are added to the submission. Had the first 100 been altered, the
    // submission would replace the remarks whole.
    if (i == F_REMARKS && current.size() > sv.length[i] &&
        same_as_shown(sv, i, current.substr(0, sv.length[i])))
      st.new_value[i] += current.substr(sv.length[i]);
  }
}

// The words of a list of numbers, sorted in byte order.
std::vector<std::string> sorted_words(const char* text) {
  std::vector<std::string> words;
  std::string w;
  // The end of the text acts as a separator too: it is tested only after the word in progress has
  // been stored, so the last word is not lost. Byte order puts "10" before "9"; save_xref just
  // needs equal words to be neighbours.
  for (const char* p = text;; p++) {
    if (*p && !std::isspace(static_cast<unsigned char>(*p))) {
      w += *p;
      continue;
    }
    if (!w.empty()) words.push_back(w);
    w.clear();
    if (!*p) break;
  }
  std::sort(words.begin(), words.end());
  return words;
}

// Replaces the ticket's cross references by the numbers of cl and ml that
// name check-ins and milestones, each number once ("5" and "05" are one).
void save_xref(int tn, const char* cl, const char* ml) {
  // The old list goes first and the new one follows row by row, so the caller must hold a
  // transaction, as page_tktedit does, or a failure in between would leave the list partly filled.
  db_execute("DELETE FROM xref WHERE tn=%d", tn);
  std::set<long long> seen;
  for (int pass = 0; pass < 2; pass++) {
    std::vector<std::string> words = sorted_words(pass == 0 ? cl : ml);
    for (std::size_t i = 0; i < words.size(); i++) {
      if (i > 0 && words[i] == words[i - 1]) continue;
      const std::string& w = words[i];
      if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      // Keeps at least one digit: "007" gives lead 2 and the number 7. In "000" the search finds
      // nothing and returns npos, so min picks the last position and the number is 0.
      std::size_t lead = std::min(w.find_first_not_of('0'), w.size() - 1);
      // Ten digits fit a long long, so std::stoll cannot throw for overflow; the next test drops
      // the values above the int range.
      if (w.size() - lead > 10) continue;
      long long cn = std::stoll(w.substr(lead));
      if (cn > 2147483647LL || !seen.insert(cn).second) continue;
      // Selecting from chng inserts a row only when the number exists there and is of the kind
      // this pass asks for; other numbers are dropped without a message.
      db_execute("INSERT INTO xref(tn,cn) SELECT %d,cn FROM chng WHERE cn=%d AND %s", tn,
                 static_cast<int>(cn), pass == 0 ? "milestone=0" : "milestone>0");
    }
  }
}

// Separates the numbers by spaces, the form in which save_xref reads them back from the edit form.
std::string xref_list(int tn, bool milestones) {
  db_result r = db_query("SELECT xref.cn FROM xref, chng WHERE xref.tn=%d AND xref.cn=chng.cn AND %s ORDER BY xref.cn",
                         tn, milestones ? "chng.milestone>0" : "chng.milestone=0");
  std::string out;
  for (std::size_t i = 0; i < r.rows(); i++) {
    if (i) out += " ";
    out += r.at(i, 0);
  }
  return out;
}

// Both ways out are redirects that do not return, so the commit has to come before them.
[[noreturn]] void delete_ticket(const ticket_param& tp) {
  db_begin_immediate();
  db_execute(
      "DELETE FROM ticket WHERE tn=%d;"
      "DELETE FROM tktchng WHERE tn=%d;"
      "DELETE FROM xref WHERE tn=%d;"
      "DELETE FROM attachment WHERE tn=%d;",
      tp.n, tp.n, tp.n, tp.n);
  // The tktrev row is raised, not deleted: should the ticket's rows come back, a form filled
  // before the deletion is still recognised as older.
  ticket_revision_bump(tp.n);
  db_commit();
  if (tp.report > 0) reply_redirect(text_printf("rptview?rn=%d", tp.report).c_str());
  reply_redirect("index");
}

// Serves the first request for deletion and, with a message, a second one whose csrf_check failed.
// The title query also turns away a number without a ticket, which may_delete_ticket lets through.
void delete_confirmation(const ticket_param& tp, const std::string& message) {
  std::string title;
  if (!db_short_query(&title, "SELECT title FROM ticket WHERE tn=%d", tp.n)) reply_redirect("index");
  page_standard_menu(nullptr, nullptr);
  page_add_action(text_printf("tktedit?tn=%s", tp.text()).c_str(), _("Cancel"));
  page_header(_("Are You Sure?"));
  red_message(message);
  out_printf("<form action=\"tktedit\" method=\"POST\">\n");
  csrf_field("tktedit");
  out_printf(_("<p>You are about to delete ticket "));
  ticket_link(tp.n, 0);
  out_printf(_(" (<b>%h</b>) together with its change history, its attachments and its\n"
               "references to check-ins and milestones.  This cannot be undone.</p>\n"),
             title);
  html_hidden("tn", "", tp.text().c_str());
  // page_tktedit acts on del2 but does not look at can, so Cancel leads back to the edit form.
  out_printf(_("<input type=\"submit\" name=\"del2\" value=\"Delete The Ticket\">\n"
               "<input type=\"submit\" name=\"can\" value=\"Cancel\">\n"));
  out_printf("</form>\n");
  page_footer();
}

void text_row(const char* label, const char* name, const std::string& value, int size, int maxlength) {
  out_printf("<tr><td align=\"right\"><label for=\"f-%s\">%h</label></td><td><input type=\"text\" id=\"f-%s\" "
             "name=\"%s\" value=\"%h\" size=%d",
             name, label, name, name, value, size);
  if (maxlength > 0) out_printf(" maxlength=%d", maxlength);
  out_printf("></td></tr>\n");
}

// Fills the fields from new_value, so what was typed survives a refusal, a busy database or a
// preview.
void edit_form(const ticket_param& tp, const edit_state& st, bool can_delete, const std::string& cl,
               const std::string& ml, const std::string& seen) {
  page_standard_menu(nullptr, nullptr);
  page_add_action(text_printf("tktview?tn=%s", tp.text()).c_str(), _("Cancel"));
  if (can_delete) page_add_action(text_printf("tktedit?tn=%s&del1=1", tp.text()).c_str(), _("Delete"));
  page_add_help("CvswickTicket");
  page_header(_("Edit Ticket #%d"), tp.n);
  std::string owner = text_printf("%d", tp.n);
  bool preview = form_param("pre") != nullptr;

  out_printf("<form action=\"tktedit\" method=\"POST\">\n");
  csrf_field("tktedit");
  html_hidden("tn", "", tp.text().c_str());
  // Carries the token of the first display through previews and refusals. A fresh token would make
  // changes saved by others in the meantime look as if the visitor had seen them, and
  // keep_later_changes would let the submission overwrite them.
  html_hidden("seen", "", seen.c_str());
  out_printf(_("<p>Ticket Number: %d</p>\n"), tp.n);
  red_message(st.message);
  out_printf("<table cellpadding=\"5\">\n");
  // The names written out here must equal the param of the field in ticket_fields. load_and_decide
  // blocks the save when an enabled field is not sent, so a new model field needs an input in this
  // form.
  text_row(_("Title:"), "t", st.new_value[F_TITLE], 70, 70);
  for (int f : {F_DESCRIPTION, F_REMARKS}) {
    out_printf("<tr><td align=\"right\" valign=\"top\"><label for=\"f-%s\">%h</label></td><td>"
               "<textarea id=\"f-%s\" name=\"%s\" rows=8 cols=70 wrap=\"virtual\">%h</textarea>\n",
               k_fields[f].param, f == F_DESCRIPTION ? _("Description:") : _("Remarks:"), k_fields[f].param,
               k_fields[f].param, st.new_value[f]);
    if (preview) {
      out_printf("<table border=1 cellpadding=15 width=\"100%%\"><tr><td>\n");
      render_markup(st.new_value[f].c_str(), nullptr, owner.c_str());
      out_printf("</td></tr></table>\n");
    }
    out_printf("</td></tr>\n");
  }
  out_printf(_("<tr><td align=\"right\"><label for=\"f-s\">Status:</label></td><td>\n"));
  select_pairs("s", st.new_value[F_STATUS], enum_pairs("status"), false);
  out_printf(_("</td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-y\">Type:</label></td><td>\n"));
  select_pairs("y", st.new_value[F_TYPE], enum_pairs("type"), false);
  out_printf(_("</td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-e\">Severity:</label></td><td>\n"));
  select_scale("e", st.new_value[F_SEVERITY]);
  out_printf(_("</td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-a\">Assigned To:</label></td><td>\n"));
  select_users("a", st.new_value[F_ASSIGNED]);
  out_printf(_("</td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-m\">Subsystem:</label></td><td>\n"));
  select_pairs("m", st.new_value[F_SUBSYSTEM], enum_pairs("subsys"), true);
  out_printf("</td></tr>\n");
  text_row(_("Version:"), "v", st.new_value[F_VERSION], 20, 0);
  text_row(_("Derived From:"), "d", st.new_value[F_DERIVED], 10, 0);
  out_printf(_("<tr><td align=\"right\"><label for=\"f-p\">Priority:</label></td><td>\n"));
  select_scale("p", st.new_value[F_PRIORITY]);
  out_printf(_("</td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-w\">Owner:</label></td><td>\n"));
  select_users("w", st.new_value[F_OWNER]);
  out_printf("</td></tr>\n");
  // load_and_decide excuses the missing contact for the same visitors; the two conditions must
  // change together.
  if (!g_user.anonymous) text_row(_("Contact:"), "n", st.new_value[F_CONTACT], 40, 0);
  for (int i = F_EXTRA1; i < k_nfields; i++) {
    if (!st.enabled[i]) continue;
    // Extra fields are numbered from 1: index F_EXTRA1 gives n = 1, hence the enum kind "extra1"
    // and the setting "extra1_name". Without enum choices the field becomes free text.
    int n = i - F_EXTRA1 + 1;
    std::string label = extra_name(n) + ":";
    auto choices = enum_pairs(text_printf("extra%d", n).c_str());
    if (choices.empty()) {
      text_row(label.c_str(), k_fields[i].param, st.new_value[i], 20, 0);
    } else {
      out_printf("<tr><td align=\"right\"><label for=\"f-%s\">%h</label></td><td>\n", k_fields[i].param, label);
      select_pairs(k_fields[i].param, st.new_value[i], choices, false);
      out_printf("</td></tr>\n");
    }
  }
  if (g_user.has('o')) {
    text_row(_("Associated Check-ins:"), "cl", cl, 70, 0);
    text_row(_("Associated Milestones:"), "ml", ml, 70, 0);
  }
  out_printf("<tr><td></td><td>\n");
  out_printf(_("<input type=\"submit\" name=\"submit\" value=\"Apply Changes\">\n"
               "<input type=\"submit\" name=\"pre\" value=\"Preview Description And Remarks\">\n"));
  if (can_delete) out_printf(_("<input type=\"submit\" name=\"del1\" value=\"Delete This Ticket\">\n"));
  out_printf("</td></tr>\n</table>\n</form>\n");
  attachment_list(owner.c_str(), _("<h3>Attachments</h3>\n"), "");
  out_printf(_("<a name=\"format_hints\"></a>\n<hr><h3>Formatting Hints:</h3>\n"));
  markup_hints();
  page_footer();
}

}  // namespace

// Serves display, preview, saving and both steps of deletion. Deletion is settled first; a submit
// is then saved and redirected, and a request that saved nothing ends in edit_form with the values
// in st.
void page_tktedit() {
  ticket_param tp = ticket_param_parse(form_param("tn"));
  if (tp.n < 1) reply_redirect("index");

  bool can_delete = may_delete_ticket(tp.n);
  if (form_param("del1") && can_delete) {
    delete_confirmation(tp, "");
    return;
  }
  if (form_param("del2") && can_delete) {
    // delete_ticket does not return, so the confirmation below is reached only when csrf_check
    // failed.
    if (csrf_check()) delete_ticket(tp);
    delete_confirmation(tp, _(k_forged));
    return;
  }

  const char* cl_param = g_user.has('o') ? form_param("cl") : nullptr;
  const char* ml_param = g_user.has('o') ? form_param("ml") : nullptr;
  // Both lists or neither: with one missing, the stored references stay as they are and are shown
  // instead.
  bool lists_sent = cl_param && ml_param;
  bool submit = form_param("submit") != nullptr;
  // Display and preview need no check. A submit that fails it skips the save and is shown again
  // with what was typed.
  bool verified = !submit || csrf_check();

  edit_state st;
  shown_values shown;
  bool has_seen = parse_seen(&shown);
  if (submit && verified) {
    bool saved = false;
    long long first = 0, last = 0;  // the change records written
    try {
      db_busy_scope busy;
      // Read and write in one transaction, so the recorded old values are
      // the ones this edit replaced.
      db_begin_immediate();
      if (!load_and_decide(tp.n, st)) {
        db_rollback();
        reply_redirect("index");
      }
      // Works on the values just read inside the transaction and must finish before ticket_apply
      // gets new_value. Without a usable token there is nothing to compare with, and the submitted
      // values stand.
      if (st.acceptable && has_seen) keep_later_changes(shown, st);
      if (st.acceptable) {
        // Only the enabled fields are written (a disabled one keeps its value).
        for (int i = 0; i < k_nfields; i++)
          if (!st.enabled[i]) st.new_value[i] = st.old_value[i];
        ticket_write_result w = ticket_apply(tp.n, st.old_value, st.new_value, g_user.id,
                                             static_cast<long long>(clock_now()));
        first = w.first;
        last = w.last;
        if (lists_sent) save_xref(tp.n, cl_param, ml_param);
        saved = true;
      }
      // When nothing is saved, a spam penalty recorded by the checks stays.
      db_commit();
    } catch (const db_busy&) {
      // The form again, with what was typed.
      reply_set_status(503, "Service Unavailable");
      // Starts from a fresh state, since the failed attempt may have left merged values or a
      // message in it, and reads the ticket again.
      st = edit_state();
      if (!load_and_decide(tp.n, st)) reply_redirect("index");
      st.message = db_busy_message();
    }
    if (saved) {
      if (last) ticket_notify(tp.n, static_cast<int>(first), static_cast<int>(last), 0);
      if (tp.report > 0) reply_redirect(text_printf("rptview?rn=%d", tp.report).c_str());
      reply_redirect(text_printf("tktview?tn=%s", tp.text()).c_str());
    }
  } else if (!load_and_decide(tp.n, st)) {
    reply_redirect("index");
  }
  if (!verified) st.message = _(k_forged);

  std::string cl = lists_sent ? cl_param : xref_list(tp.n, false);
  std::string ml = lists_sent ? ml_param : xref_list(tp.n, true);
  // A form shown again keeps what it was first filled with.
  std::string seen = has_seen ? std::string(form_param("seen")) : seen_token(st);
  edit_form(tp, st, can_delete, cl, ml, seen);
}

void page_tktappend() {
  ticket_param tp = ticket_param_parse(form_param("tn"));
  if (tp.n <= 0) reply_redirect("index");
  std::string text = clean_text(form_param("r", ""));
  std::string message;

  if (form_param("submit")) {
    // The return value is not needed: a hit fills message, and the save below requires it to be
    // empty. With no old text, the links of the remark all count towards the limit.
    spam_check(nullptr, text.c_str(), &message);
    if (!text.empty() && message.empty()) {
      if (!csrf_check()) {
        message = _(k_forged);
      } else {
        // Stays 0 when the database was busy, which leads past the redirect to the form with the
        // typed text and the message.
        int saved = 0;  // the change record, once committed
        try {
          db_busy_scope busy;
          std::optional<long long> r =
              ticket_append_remark(tp.n, text, g_user.id, static_cast<long long>(clock_now()));
          if (!r) reply_redirect("index");
          saved = static_cast<int>(*r);
        } catch (const db_busy&) {
          reply_set_status(503, "Service Unavailable");
          message = db_busy_message();
        }
        if (saved) {
          ticket_notify(tp.n, saved, saved, 0);
          reply_redirect(text_printf("tktview?tn=%s", tp.text()).c_str());
        }
      }
    }
  }

  // Supplies the title for the link and also turns away a number without a ticket when nothing was
  // submitted.
  std::string title;
  if (!db_short_query(&title, "SELECT title FROM ticket WHERE tn=%d", tp.n)) reply_redirect("index");
  page_standard_menu(nullptr, nullptr);
  page_add_action(text_printf("tktview?tn=%s", tp.text()).c_str(), _("Cancel"));
  page_add_help("CvswickTicket");
  page_header(_("Append Remarks To Ticket #%d"), tp.n);
  red_message(message);
  out_printf("<form action=\"tktappend\" method=\"POST\">\n");
  csrf_field("tktappend");
  html_hidden("tn", "", tp.text().c_str());
  out_printf(_("<p id=\"l-r\">Append to #%d:"), tp.n);
  out_printf(" <a href=\"tktview?tn=%d\">%h</a></p>\n", tp.n, title);
  out_printf("<textarea aria-labelledby=\"l-r\" name=\"r\" rows=8 cols=70 wrap=\"virtual\">%h</textarea><br>\n", text);
  out_printf(_("<input type=\"submit\" name=\"submit\" value=\"Apply\">\n"
               "<input type=\"submit\" name=\"pre\" value=\"Preview\">\n"));
  out_printf("</form>\n");
  // Unlike the preview of the edit form, this one involves no spam check, which here runs under
  // submit alone.
  if (form_param("pre")) {
    out_printf("<table border=1 cellpadding=15 width=\"100%%\"><tr><td>\n");
    render_markup(text.c_str(), nullptr, text_printf("%d", tp.n).c_str());
    out_printf("</td></tr></table>\n");
  }
  out_printf(_("<a name=\"format_hints\"></a>\n<hr><h3>Formatting Hints:</h3>\n"));
  markup_hints();
  page_footer();
}
