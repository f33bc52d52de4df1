// The JSON API (see api.h).
#include "app/api.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content/report.h"
#include "content/spam_check.h"
#include "content/ticket.h"
#include "content/ticket_model.h"
#include "content/wiki.h"
#include "content/wiki_model.h"
#include "frame/api_token.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/failure.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/page_contract.h"
#include "repo/timeline_core.h"
#include "repo/timeline_rows.h"

using json = nlohmann::json;

namespace {

// ---------------------------------------------------------------- replies

void send_json(int status, const char* reason, const json& body) {
  reply_set_status(status, reason);
  reply_set_content_type("application/json");
  reply_add_header("Pragma: no-cache\r\n");
  // Stored texts may hold bytes that are not valid UTF-8. The default handler would throw on them;
  // this one puts a replacement character in their place, so one bad byte does not cost the whole
  // reply. The indent of -1 keeps the JSON on one line.
  std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  reply_append(text.data(), text.size());
}

// Callers rely on this not returning: several dereference an optional right after the check that
// ends here. An open write transaction has to be closed before the call.
[[noreturn]] void fail(int status, const char* reason, const std::string& message) {
  failure_reply(status, reason, message);
}
[[noreturn]] void not_found(const std::string& what) { fail(404, "Not Found", what); }
[[noreturn]] void bad_request(const std::string& what) { fail(400, "Bad Request", what); }

// ---------------------------------------------------------------- tokens

bool g_bearer = false;  // the visitor came with an API token

// With "Authorization: Bearer <token>": the token's user becomes the
// visitor (as after a login, with no anti-forgery token: the token itself
// proves the request).  A token that is not known is refused.
void load_bearer() {
  // Without the header, or with another scheme, the visitor that auth_load_user found stays in
  // place. The 7 is the length of "Bearer ", so h + 7 is the bare token.
  const char* h = std::getenv("HTTP_AUTHORIZATION");
  if (!h || std::strncmp(h, "Bearer ", 7) != 0) return;
  std::optional<std::string> user = api_token_user(h + 7);
  if (!user) fail(401, "Unauthorized", _("The API token is not valid."));
  std::string id = *user;
  db_result row = db_query("SELECT name, capabilities FROM user WHERE id='%q'", id);
  // The token can name a user whose row is gone, and it may not stand for the anonymous visitor.
  // Both cases get the same answer as an unknown token.
  if (row.rows() == 0 || id == "anonymous") fail(401, "Unauthorized", _("The API token is not valid."));
  // Starts from an empty visitor so that nothing of a cookie login sent with the same request
  // survives, neither its capabilities nor its login token. The rights are then granted afresh,
  // those of anonymous first and the user's own after them.
  g_user = visitor_t();
  std::string anon;
  if (db_short_query(&anon, "SELECT capabilities FROM user WHERE id='anonymous'"))
    caps_grant_anonymous(g_user.caps, anon.c_str());
  g_user.anonymous = false;
  g_user.id = id;
  g_user.name = row.at(0, 0);
  caps_grant_user(g_user.caps, row.at(0, 1).c_str());
  access_log_set(nullptr, g_user.id.c_str());
  reply_set_anonymous(false);
  g_bearer = true;
}

// A missing REQUEST_METHOD counts as no POST. Other methods such as HEAD also give false, so
// page_api looks them up among the reading endpoints.
bool is_post() {
  const char* m = std::getenv("REQUEST_METHOD");
  return m && std::strcmp(m, "POST") == 0;
}

// A state change: a POST with an API token, or one that passes the
// anti-forgery check with the X-CSRF-Token header.
void require_write_allowed() {
  // Two conditions meet here: the contract in force must be marked with writes(), and the method
  // must be POST. A new writing endpoint whose table entry lacks writes() is therefore refused
  // with 405 even when it is posted to.
  if (!request_contract().changes_state || !is_post()) fail(405, "Method Not Allowed", _("Use POST to change anything."));
  if (g_bearer) return;
  if (!csrf_check_value(std::getenv("HTTP_X_CSRF_TOKEN")))
    fail(403, "Forbidden", _("This request carries neither an API token nor the anti-forgery token."));
}

// ---------------------------------------------------------------- path

std::vector<std::string> g_segments;  // the extra path after "api", split at '/'

// Out of range gives a reference to a static empty string, so handlers can ask for a segment
// without checking the count and may keep the reference. Index 0 is the resource, index 1 the
// number or name after it.
const std::string& segment(std::size_t i) {
  static const std::string none;
  return i < g_segments.size() ? g_segments[i] : none;
}

// A positive number of at most nine digits, else 0.
int number_of(const std::string& s) {
  // Nine digits keep the value within an int: 999999999 fits, while ten digits could pass
  // 2147483647. Signs and blanks are refused too, so "-5" and " 7" give 0, which the callers treat
  // as no such record.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::atoi(s.c_str());
}

long long now() { return static_cast<long long>(clock_now()); }

// ---------------------------------------------------------------- tickets

json ticket_json(const ticket_row& t, bool with_history) {
  json fields = json::object();
  for (std::size_t i = 0; i < ticket_field_count; ++i) {
    const ticket_field& f = ticket_fields[i];
    // Disabled fields and those the visitor may not read are left out of the object, not sent as
    // empty strings. The index i is shared: t.values runs parallel to ticket_fields.
    if (ticket_field_enabled(f) && ticket_field_readable(f)) fields[f.name] = t.values[i];
  }
  json j = {{"tn", t.tn}, {"origtime", t.origtime}, {"changetime", t.changetime}, {"fields", fields}};
  if (with_history) {
    json h = json::array();
    for (const ticket_change& c : ticket_history(t.tn)) {
      // A negative index means the history names a field that the table does not have. Such
      // entries are kept, and the index must be tested before it is used on ticket_fields.
      int i = ticket_field_index(c.field);
      if (i >= 0 && !ticket_field_readable(ticket_fields[i])) continue;  // the contact, hidden as on the pages
      h.push_back({{"id", c.id}, {"user", c.user}, {"time", c.when}, {"field", c.field}, {"old", c.old_value},
                   {"new", c.new_value}});
    }
    j["history"] = h;
  }
  return j;
}

void api_tickets() {
  // Pages run backwards by ticket number: with tickets 9, 8 and 7, limit=2 gives 9 and 8, and
  // before=8 then gives 7. Text that is no number reads as 0, which is refused for the limit but
  // means the first page for before.
  long long limit = 50, before = 0;
  if (const char* l = form_param("limit")) limit = std::atoll(l);
  if (const char* b = form_param("before")) before = std::atoll(b);
  if (limit < 1 || limit > 500) bad_request(_("The limit must be a number from 1 to 500."));
  db_result r = before > 0 ? db_query("SELECT tn FROM ticket WHERE tn<%lld ORDER BY tn DESC LIMIT %lld", before, limit)
                           : db_query("SELECT tn FROM ticket ORDER BY tn DESC LIMIT %lld", limit);
  json list = json::array();
  for (std::size_t i = 0; i < r.rows(); ++i)
    if (auto t = ticket_read(std::atoi(r.at(i, 0).c_str()))) list.push_back(ticket_json(*t, false));
  send_json(200, "OK", {{"tickets", list}});
}

void api_ticket_get() {
  int tn = number_of(segment(1));
  // A number that did not parse is 0 and skips the lookup, so it ends in the same 404 as a ticket
  // that does not exist.
  auto t = tn ? ticket_read(tn) : std::nullopt;
  if (!t) not_found(text_printf(_("No such ticket: #%d"), tn));
  send_json(200, "OK", ticket_json(*t, true));
}

void api_ticket_create() {
  require_write_allowed();
  // A missing parameter reads as an empty string. The checks further down look at the cleaned
  // values, which are the ones handed to ticket_create.
  auto field = [](const char* name) { return std::string(post_param(name) ? post_param(name) : ""); };
  ticket_new_values t;
  t.title = clean_line(field("title"));
  // A type that was not posted takes the configured default, but one posted empty stays empty and
  // is refused below.
  t.type = post_param("type") ? clean_line(field("type")) : config_get("dflt_tkt_type", "code");
  t.version = clean_line(field("version"));
  t.description = clean_text(field("description"));
  t.contact = clean_line(field("contact"));
  // Without the capability w the posted assignee and subsystem are ignored without an error: the
  // assignee comes from the configuration and the subsystem stays empty.
  t.assignee = g_user.has('w') && post_param("assignedto") ? clean_line(field("assignedto")) : config_get("assignto", "");
  t.subsystem = g_user.has('w') ? clean_line(field("subsystem")) : std::string();
  t.severity = clean_number(field("severity"));
  if (t.severity.empty()) t.severity = clean_number(config_get("dflt_severity", "1"));
  t.priority = clean_line(field("priority"));
  if (t.priority.empty()) t.priority = config_get("dflt_priority", "1");
  t.derived = clean_number(field("derivedfrom"));
  for (int i = 0; i < 5; i++) t.extra[i] = clean_line(field(text_printf("extra%d", i + 1).c_str()));
  if (t.title.empty()) bad_request(_("Please enter a title."));
  if (text_char_count(t.title) > 70) bad_request(_("Please make the title no more than 70 characters long."));
  if (t.description.empty()) bad_request(_("Please enter a description."));
  if (g_user.anonymous && t.contact.empty()) bad_request(_("Please enter your contact information."));
  if (t.type.empty()) bad_request(_("Please choose the type of the ticket."));
  int tn = ticket_create(t, g_user.id, now());
  ticket_notify(tn, 0, 0, 0);
  send_json(201, "Created", ticket_json(*ticket_read(tn), false));
}

void api_ticket_change() {
  require_write_allowed();
  int tn = number_of(segment(1));
  if (!tn) not_found(text_printf(_("No such ticket: #%d"), tn));
  // Every posted field must be one the visitor may change.
  for (std::size_t i = 0; i < ticket_field_count; ++i) {
    const ticket_field& f = ticket_fields[i];
    // One refused field refuses the whole request, and this happens before the transaction opens,
    // so no part of the change is written. A field the visitor cannot read is refused even if it
    // is writable.
    if (post_param(f.name) && (!ticket_field_enabled(f) || !ticket_field_writable(f) || !ticket_field_readable(f)))
      fail(403, "Forbidden", text_printf(_("The field %s cannot be changed."), f.name));
  }
  std::string message;
  // Takes the write lock before the ticket is read. With a plain begin, another writer could
  // change the ticket between this read and ticket_apply, and the old values compared there would
  // be stale.
  db_begin_immediate();
  auto t = ticket_read(tn);
  if (!t) {
    // not_found does not come back, so the transaction has to be ended first.
    db_rollback();
    not_found(text_printf(_("No such ticket: #%d"), tn));
  }
  // Both lists follow the order of ticket_fields. A field that was not posted gets its own old
  // value as the new one, so it shows no difference. If only the priority is posted, the two lists
  // can differ at that index alone.
  std::vector<std::string> old_values, new_values;
  for (std::size_t i = 0; i < ticket_field_count; ++i) {
    old_values.push_back(clean_text(t->values[i]));
    const char* v = post_param(ticket_fields[i].name);
    new_values.push_back(v ? ticket_clean(ticket_fields[i], v) : old_values.back());
    // Only posted fields of the text kind are checked, each against its old text. The break leaves
    // both lists incomplete; the filled message is what keeps them from reaching ticket_apply.
    if (v && ticket_fields[i].kind == ticket_kind::text &&
        spam_check(old_values[i].c_str(), new_values[i].c_str(), &message))
      break;
  }
  if (!message.empty()) {
    db_commit();  // the spam penalty stays
    fail(403, "Forbidden", message);
  }
  ticket_write_result w = ticket_apply(tn, old_values, new_values, g_user.id, now());
  db_commit();
  // Notices go out after the commit, so they do not hold the write lock and do not announce a
  // change that could still be undone. When w.last is 0 none is sent.
  if (w.last) ticket_notify(tn, static_cast<int>(w.first), static_cast<int>(w.last), 0);
  send_json(200, "OK", ticket_json(*ticket_read(tn), true));
}

void api_ticket_remark() {
  require_write_allowed();
  int tn = number_of(segment(1));
  std::string text = clean_text(post_param("text") ? post_param("text") : "");
  if (text.empty()) bad_request(_("The remark is empty."));
  // There is no old text to compare with, as the remark is wholly new. The check comes before the
  // ticket is looked up, so a refused text gets 403 even when the ticket number is unknown.
  std::string message;
  if (spam_check(nullptr, text.c_str(), &message)) fail(403, "Forbidden", message);
  std::optional<long long> id = tn ? ticket_append_remark(tn, text, g_user.id, now()) : std::nullopt;
  if (!id) not_found(text_printf(_("No such ticket: #%d"), tn));
  // The remark is a single change, so its id is both the first and the last of the range.
  ticket_notify(tn, static_cast<int>(*id), static_cast<int>(*id), 0);
  send_json(200, "OK", ticket_json(*ticket_read(tn), true));
}

// The rows of a report format, run as the report viewer runs it (its
// authorizer, time budget and limits; its variables from the request's
// parameters), each row an object by column name.
bool report_json_row(void* arg, int ncols, const char* const* values, const char* const* names) {
  json row = json::object();
  for (int i = 0; i < ncols; ++i) {
    // Columns whose names start with '_' are the viewer's hidden helpers.
    std::string name = names[i] ? names[i] : "";
    if (!name.empty() && name[0] == '_') continue;
    // An SQL NULL becomes a JSON null and stays distinct from an empty string; other values are
    // sent as strings, numbers too. The object sorts its keys, so the column order is lost, and of
    // two columns with the same name the later one wins.
    row[name] = values[i] ? json(values[i]) : json(nullptr);
  }
  static_cast<json*>(arg)->push_back(row);
  return true;
}

void api_report() {
  int rn = number_of(segment(1));
  db_result q = db_query("SELECT title, sqlcode FROM reportfmt WHERE rn=%d", rn);
  // The test of rn comes on top of the empty result because 0 stands for a number that did not
  // parse and must not match a stored row.
  if (!rn || q.empty()) not_found(text_printf(_("Unknown report number: %d"), rn));
  // The functions and markers must be registered before report_run, since the SQL of a report may
  // use them.
  db_register_functions();
  report_register_markers(false);
  json rows = json::array();
  std::string err;
  // Rows are gathered in memory and sent at the end. A report that fails halfway can thus still
  // answer with an error status, and the rows read so far are dropped.
  if (!report_run(q.at(0, 1), report_json_row, &rows, false, &err)) fail(400, "Bad Request", err);
  send_json(200, "OK", {{"rn", rn}, {"title", q.at(0, 0)}, {"rows", rows}});
}

// ---------------------------------------------------------------- wiki

void api_wiki_list() {
  json list = json::array();
  for (const wiki_page_info& p : wiki_list()) list.push_back({{"name", p.name}, {"time", p.time}});
  send_json(200, "OK", {{"pages", list}});
}

// Reading and saving share this test, so a name refused for one is refused for the other. One of
// the three conditions is enough.
bool nameable(const std::string& name) { return is_wikiword(name) || is_home_page(name) || is_my_home_page(name); }

void api_wiki_get() {
  const std::string& name = segment(1);
  long long at = 0;
  // A time that is missing, negative or no number reaches wiki_read as 0.
  if (const char* t = form_param("t")) at = std::atoll(t);
  auto v = nameable(name) ? wiki_read(name, at > 0 ? at : 0) : std::nullopt;
  if (!v) not_found(text_printf(_("Wiki page '%s' didn't return anything"), name));
  send_json(200, "OK", {{"name", v->name}, {"time", v->time}, {"locked", v->locked}, {"who", v->who}, {"text", v->text}});
}

void api_wiki_save() {
  require_write_allowed();
  const std::string& name = segment(1);
  if (!nameable(name)) bad_request(_("That is not the name of a wiki page."));
  const char* x = post_param("text");
  // A missing parameter is an error, but an empty text is not: it goes on through the checks below
  // like other texts.
  if (!x) bad_request(_("The text is missing."));
  std::string text = wiki_clean_text(x);
  // Empty when the page does not exist yet. The page then counts as unlocked, and the spam check
  // compares the text with an empty string.
  auto newest = wiki_read(name);
  if (!wiki_may_edit(name, newest && newest->locked)) fail(403, "Forbidden", _("You may not change this page."));
  std::string message;
  if (spam_check(newest ? newest->text.c_str() : "", text.c_str(), &message)) fail(403, "Forbidden", message);
  // Saving a text equal to the newest one writes no new version; the reply is still 200 and
  // describes the version already there. The comparison uses the cleaned text, so differences that
  // cleaning removes do not count.
  if (!newest || newest->text != text) {
    const char* addr = cgi_env("REMOTE_ADDR");
    if (!wiki_save(name, text, g_user.id, addr ? addr : "", g_user.has('a') || is_my_home_page(name)))
      fail(403, "Forbidden", _("You may not change this page."));
  }
  auto v = wiki_read(name);
  send_json(200, "OK", {{"name", v->name}, {"time", v->time}, {"locked", v->locked}, {"who", v->who}, {"text", v->text}});
}

// ---------------------------------------------------------------- timeline and check-ins

// The options of the timeline page from the request (the stored default,
// then the parameters a, c, m, s, w, t, dm, dt, d, e and px; no cookie),
// the rows as the page's query gives them.
void api_timeline() {
  timeline_options o = timeline_stored_default();
  // The order of these steps matters. Rights are applied after the parameters, so a request cannot
  // switch on events the visitor may not see, and the range is set after the day count it depends
  // on.
  timeline_options_from_params(&o, true);
  long long d = timeline_day_count(form_param("d"));
  // A count that is missing, zero or unreadable gives 0 and leaves the stored default alone.
  if (d > 0) o.days = d;
  if (o.c != 0) o.prefix = timeline_prefix_cut(form_param("px"));
  timeline_apply_rights(&o);
  timeline_set_range(&o, form_param("e"), clock_now());
  json events = json::array();
  std::string sql = timeline_query(o, false);
  // The query is empty when no kind of event is left after options and rights. The reply then
  // carries the range and an empty list.
  if (!sql.empty()) {
    db_begin_read();
    db_result rows = db_query_sql(sql);
    // Rows are sent singly, without the merging that timeline_describe does. A save that changed a
    // ticket's status and its priority gives two events here, where the page shows one.
    for (std::size_t i = 0; i < rows.rows(); ++i) {
      timeline_event ev = timeline_event_at(rows, i);
      events.push_back({{"time", static_cast<long long>(ev.time)}, {"type", ev.type}, {"user", ev.user},
                        {"aux1", ev.aux1}, {"aux2", ev.aux2}, {"ref", ev.ref}, {"text", ev.text}});
    }
    db_commit();
  }
  send_json(200, "OK", {{"start", static_cast<long long>(o.start)}, {"end", static_cast<long long>(o.end)},
                        {"events", events}});
}

void api_checkin() {
  int cn = number_of(segment(1));
  db_result r = db_query("SELECT date, branch, milestone, user, message, directory FROM chng WHERE cn=%d", cn);
  if (!cn || r.empty()) not_found(text_printf(_("No such check-in: [%d]"), cn));
  json files = json::array();
  // The plus sign makes filename an expression, so SQLite cannot pick an index on filename for the
  // ordering and is left to find the rows by cn, then sort those few.
  db_result f = db_query("SELECT filename, vers, prevvers, chngtype, nins, ndel FROM filechng WHERE cn=%d ORDER BY +filename", cn);
  for (std::size_t i = 0; i < f.rows(); ++i)
    files.push_back({{"file", f.at(i, 0)}, {"version", f.at(i, 1)}, {"previous", f.at(i, 2)},
                     {"change", std::atoi(f.at(i, 3).c_str())}, {"inserted", std::atoi(f.at(i, 4).c_str())},
                     {"deleted", std::atoi(f.at(i, 5).c_str())}});
  json tickets = json::array();
  if (g_user.has('r')) {
    db_result x = db_query("SELECT tn FROM xref WHERE cn=%d ORDER BY tn", cn);
    for (std::size_t i = 0; i < x.rows(); ++i) tickets.push_back(std::atoi(x.at(i, 0).c_str()));
  }
  send_json(200, "OK", {{"cn", cn}, {"date", std::atoll(r.at(0, 0).c_str())}, {"branch", r.at(0, 1)},
                        {"milestone", std::atoi(r.at(0, 2).c_str())}, {"user", r.at(0, 3)},
                        {"message", r.at(0, 4)}, {"directory", r.at(0, 5)}, {"files", files}, {"tickets", tickets}});
}

// ---------------------------------------------------------------- the visitor and his tokens

void api_whoami() {
  std::string caps;
  // Walks the letters in order, so the capabilities come out sorted, as in "jor".
  for (char c = 'a'; c <= 'z'; ++c)
    if (g_user.has(c)) caps += c;
  json j = {{"user", g_user.id}, {"anonymous", g_user.anonymous}, {"capabilities", caps}};
  // This is where a client with a login gets the value for the X-CSRF-Token header. A visitor who
  // came with an API token has no login token, since load_bearer resets the visitor, and needs no
  // such value.
  if (!g_user.login_token.empty()) j["csrf"] = csrf_token("api");
  send_json(200, "OK", j);
}

void api_tokens() {
  // Lists ids, names and times but not the tokens themselves. The id is what the revoke endpoint
  // expects in its path.
  json list = json::array();
  for (const api_token_info& t : api_tokens_of(g_user.id))
    list.push_back({{"id", t.id}, {"name", t.name}, {"created", t.created}});
  send_json(200, "OK", {{"tokens", list}});
}

void api_token_make() {
  require_write_allowed();
  // A token makes tokens for nobody: only a login does.
  if (g_bearer) fail(403, "Forbidden", _("Log in to create an API token."));
  std::string name = clean_line(post_param("name") ? post_param("name") : "");
  auto [id, token] = api_token_create(g_user.id, name, now());
  // The only time the token is shown: it is stored as a keyed hash.
  send_json(201, "Created", {{"id", id}, {"name", name}, {"token", token}});
}

void api_token_drop() {
  require_write_allowed();
  int id = number_of(segment(1));
  // The user's id goes into the call along with the token's, so a token of somebody else gives the
  // same 404 as one that does not exist.
  if (!id || !api_token_revoke(g_user.id, id)) not_found(_("No such API token."));
  send_json(200, "OK", {{"revoked", id}});
}

// ---------------------------------------------------------------- endpoints

constexpr page_throttle cost_count = page_throttle::count, cost_read = page_throttle::read,
                        cost_write = page_throttle::write;
// Marks a contract as answering in JSON, so that refusals and failures reach the client in the
// same form as results. Each entry of the table below goes through it.
constexpr page_contract api(page_contract c) { return c.replies(reply_kind::json); }

// An entry holds the POST flag, the resource, the number of segments after it, the word required
// as the last of two, the contract and the handler. For a POST to ticket/12/remark the count is 2,
// segment 1 is "12" and segment 2 must be "remark". One resource may have several entries that
// differ in method or count.
const api_endpoint kEndpoints[] = {
    {false, "whoami", 0, nullptr, api(anyone()), api_whoami},
    {false, "tickets", 0, nullptr, api(needs("r").costs(cost_read)), api_tickets},
    {false, "ticket", 1, nullptr, api(needs("r").costs(cost_read)), api_ticket_get},
    {false, "report", 1, nullptr, api(needs("r").costs(cost_read)), api_report},
    {true, "ticket", 0, nullptr, api(needs("n").costs(cost_write).writes()), api_ticket_create},
    {true, "ticket", 1, nullptr, api(needs("w").costs(cost_write).writes()), api_ticket_change},
    {true, "ticket", 2, "remark", api(needs("w").costs(cost_write).writes()), api_ticket_remark},
    {false, "wiki", 0, nullptr, api(needs("j").costs(cost_count)), api_wiki_list},
    {false, "wiki", 1, nullptr, api(needs("j").costs(cost_count)), api_wiki_get},
    {true, "wiki", 1, nullptr, api(needs("j").costs(cost_write).writes()), api_wiki_save},
    {false, "timeline", 0, nullptr, api(needs_one_of("ro").costs(cost_read).scans()), api_timeline},
    {false, "checkin", 1, nullptr, api(needs("r").costs(cost_read).scans()), api_checkin},
    {false, "tokens", 0, nullptr, api(member_with("")), api_tokens},
    {true, "token", 0, nullptr, api(member_with("").writes()), api_token_make},
    {true, "token", 2, "revoke", api(member_with("").writes()), api_token_drop},
};

}  // namespace

// The table is constant and lives as long as the program, so the caller may keep the pointer and
// must not free it.
const api_endpoint* api_endpoints(std::size_t* count) {
  *count = sizeof kEndpoints / sizeof kEndpoints[0];
  return kEndpoints;
}

// Splits the path, picks the endpoint, settles who the visitor is, applies the endpoint's contract
// and runs its handler. The handlers read their path arguments from g_segments, which is filled
// here.
void page_api() {
  // Until the endpoint is known, whatever fails answers in JSON.
  static constexpr page_contract kApi = nobody().replies(reply_kind::json);
  request_contract_set(&kApi);
  g_segments.clear();
  std::string path = g_path_extra ? *g_path_extra : "";
  // Empty segments are dropped, so "/ticket//12/" gives "ticket" and "12". When no slash is left,
  // slash is set to the end of the path and start moves one past it, which ends the loop; an empty
  // path takes one turn and adds nothing.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) g_segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  bool post = is_post();
  const api_endpoint* found = nullptr;
  bool other_method = false;
  for (const api_endpoint& e : kEndpoints) {
    // The number of segments must match exactly, so "ticket/12/x/y" finds nothing and is not cut
    // down to "ticket/12".
    if (segment(0) != e.resource || g_segments.size() != static_cast<std::size_t>(1 + e.extra)) continue;
    if (e.extra == 2 && segment(2) != e.last) continue;
    // The search goes on after a wrong method because a later entry may fit: ticket with one
    // number exists for GET and for POST. The flag counts only if nothing is found, and turns the
    // 404 into a 405.
    if (e.post != post) {
      other_method = true;
      continue;
    }
    found = &e;
    break;
  }
  // The cookie login is loaded first and a bearer token then replaces it. Both come before the
  // contract is applied, because that judges the rights of g_user, and before the 404, so a bad
  // token gets 401 even on an unknown path.
  auth_load_user();
  load_bearer();
  if (!found) {
    if (other_method) fail(405, "Method Not Allowed", _("This method is not allowed here."));
    not_found(_("No such API endpoint."));
  }
  // Has to come before the handler: it replaces the provisional contract, which is not marked as
  // writing, and require_write_allowed would refuse a POST under that one.
  contract_apply(found->contract, false);
  found->run();
}
