// Attachments: uploading (attach_add), downloading (attach_get and the
// dispatcher's name-addressed setup files), deleting (attach_del) and the
// list that ticket, wiki and setup pages embed.
#include "content/attach.h"

#include <sqlite3.h>

#include <cstring>
#include <ctime>
#include <string>

#include "content/markup.h"
#include "content/ticket.h"
#include "content/wiki.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/dispatch.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"

namespace {

// Null and the empty string give false, so an absent key is never taken for a number.
bool all_digits(const char* s) {
  if (!s || !*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// A non-negative decimal number of at most 9 digits (leading zeros
// allowed), else -1: no row number or ticket number is larger.
long long small_number(const char* s) {
  // Leading zeros are dropped before the length test and the last digit is kept: "0000000012"
  // gives 12 and "000" gives 0. After that, nine digits reach at most 999999999, so callers can
  // cast the result to int.
  if (!all_digits(s)) return -1;
  while (*s == '0' && s[1]) ++s;
  if (std::strlen(s) > 9) return -1;
  long long v = 0;
  for (; *s; ++s) v = v * 10 + (*s - '0');
  return v;
}

// The leading number of a text ("7/shot.png" gives 7), or 0.
long long leading_number(const char* s) {
  if (!s) return 0;
  long long v = 0;
  int n = 0;
  // The loop takes at most ten digits, so the value cannot overflow. Reaching the tenth counts as
  // too long: "123456789/x" gives 123456789, "1234567890/x" gives 0. Text without a leading digit
  // also gives 0, which send_attachment refuses.
  for (; *s >= '0' && *s <= '9' && n < 10; ++s, ++n) v = v * 10 + (*s - '0');
  return n == 10 ? 0 : v;
}

long long now() { return static_cast<long long>(clock_now()); }

// One owner, as decided from its key.
struct owner_t {
  attach_owner kind = attach_owner::wiki;
  std::string key;  // as stored: the ticket number's digits, "0", or the page name
  int tn = 0;       // the ticket number
  bool valid = true;  // a ticket number that fits
};

// Turns a request parameter or a stored tn into one form, so that every page addresses an owner in
// the same way. A numeric key is rebuilt from its value: "007" becomes key "7" and tn 7, and any
// run of zeros becomes "0".
owner_t owner_of(const char* key) {
  owner_t o;
  o.kind = attach_owner_kind(key);
  if (o.kind == attach_owner::wiki) {
    o.key = key ? key : "";
    return o;
  }
  long long n = small_number(key);
  // A key of more than nine significant digits arrives here as -1. It is marked invalid with tn 0,
  // and for a ticket the text as given is kept as the key.
  if (n < 0 || n > 2147483647) {
    o.valid = false;
    n = 0;
  }
  o.tn = static_cast<int>(n);
  o.key = std::to_string(n);
  if (o.kind == attach_owner::ticket && !o.valid) o.key = key;
  return o;
}

// The owner's own page.
std::string owner_url(const owner_t& o) {
  // The page to go back to after adding, deleting or cancelling, and where a visitor without the
  // right to add to a ticket or wiki page is sent.
  switch (o.kind) {
    case attach_owner::ticket:
      return text_printf("tktview?tn=%d", o.tn);
    case attach_owner::setup:
      return "setup_style";
    default:
      return text_printf("wiki?p=%t", o.key);
  }
}

[[noreturn]] void access_denied() { page_fatal_error("%s", _("Access denied")); }

// The stored bytes of an attachment as the reply, with its headers; ends
// the request with an error page when there is nothing to send.
void send_attachment(long long atn) {
  // Covers both failure values of the callers: -1 from small_number and 0 from leading_number.
  if (atn <= 0) page_fatal_error("%s", _("No attachment specified"));
  // Asks for the type of the content rather than the content itself, so that this query does not
  // load the whole file.
  db_result r = db_query("SELECT tn, mime, fname, date, size, typeof(content) FROM attachment WHERE atn=%lld", atn);
  if (r.empty()) page_fatal_error("%s", _("No attachment specified"));
  std::string tn = r.at(0, 0);
  bool digits = all_digits(tn.c_str());
  // The right needed depends on the owner, which is known only from the row: r for tickets and the
  // setup area, j for wiki pages.
  if (!g_user.has(digits ? 'r' : 'j')) auth_redirect_to_login();

  long long date = throttle_parse_int(r.at(0, 3).c_str(), 0);
  long long size = throttle_parse_int(r.at(0, 4).c_str(), 0);
  if (size < 0) size = 0;
  // Stands after the permission check and before the blob is opened, so a request settled here
  // reads no content.
  reply_check_not_modified(static_cast<time_t>(date));

  std::string body;
  // SQLite cannot open a blob handle on a NULL value, so a NULL content, like a recorded size of
  // 0, skips the read and is sent as an empty body.
  if (r.at(0, 5) != "null" && size > 0) {
    // Read in place from the row, without a copy of the whole value in
    // the statement.
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db_open(), "main", "attachment", "content", atn, 0, &blob) != SQLITE_OK) {
      if (blob) sqlite3_blob_close(blob);
      page_fatal_error(_("No such attachment: %d"), static_cast<int>(atn));
    }
    long long have = sqlite3_blob_bytes(blob);
    // The smaller of the stored and the recorded length is sent, as sqlite3_blob_read fails when
    // asked to go past the end. With 5000 recorded and 4096 stored, 4096 bytes go out.
    long long n = have < size ? have : size;
    body.resize(static_cast<std::size_t>(n));
    int rc = n > 0 ? sqlite3_blob_read(blob, body.data(), static_cast<int>(n), 0) : SQLITE_OK;
    // Closed before the result is tested, because the error page leaves this function.
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) page_fatal_error(_("No such attachment: %d"), static_cast<int>(atn));
  } else if (!db_exists("SELECT 1 FROM attachment WHERE atn=%lld", atn)) {
    page_fatal_error(_("No such attachment: %d"), static_cast<int>(atn));
  }

  reply_reset();
  // An empty stored type is replaced first, since attach_content_type would make text/plain of it.
  // The others pass the same check as at upload, so a malformed stored type goes out as
  // application/octet-stream.
  reply_set_content_type(attach_content_type(r.at(0, 1).empty() ? "application/octet-stream" : r.at(0, 1).c_str())
                             .c_str());
  reply_add_header(text_printf("Last-Modified: %s\r\n", http_date(static_cast<time_t>(date))));
  reply_add_header(text_printf("Content-disposition: attachment; filename=\"%T\"\r\n", r.at(0, 2)));
  reply_append(body.data(), body.size());
  // Swapping with an empty temporary releases the buffer at once; clear() would keep its capacity
  // until the return.
  std::string().swap(body);
  reply_set_constant(true);
}

}  // namespace

// ---------------------------------------------------------------- parts

attach_owner attach_owner_kind(const char* key) {
  // Null and "" fail the digit test and count as wiki pages. "000" is the setup area, "010" a
  // ticket.
  if (!all_digits(key)) return attach_owner::wiki;
  for (const char* p = key; *p; ++p)
    if (*p != '0') return attach_owner::ticket;
  return attach_owner::setup;
}

// Tickets and the setup area share r for viewing; adding to the setup area asks for s in
// page_attach_add.
bool attach_may_view(const char* key) { return g_user.has(all_digits(key) ? 'r' : 'j'); }

std::string attach_strip_name(const std::string& name) {
  // The last separator that something follows ("a/b/" keeps "b/").
  if (name.size() < 2) return name;
  // The search starts at the last character but one, so a final separator is not seen:
  // "C:\dir\shot.png" gives "shot.png", and "a/" stays as it is. The length test above keeps
  // size() - 2 from wrapping round.
  std::size_t cut = name.find_last_of("/\\", name.size() - 2);
  if (cut == std::string::npos) return name;
  return name.substr(cut + 1);
}

// The result ends up in a reply header, so blanks, line breaks and other control characters must
// not pass.
std::string attach_content_type(const char* sent) {
  if (!sent || !*sent) return "text/plain";
  // Token characters of HTTP: visible ASCII but separators.
  auto token = [](unsigned char c) {
    // The range test comes first because strchr also finds the terminating zero of its list;
    // without it the loops would run past the end of the text.
    return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(sent);
  std::size_t n = 0;
  while (token(p[n])) ++n;
  if (n == 0 || p[n] != '/') return "application/octet-stream";
  std::size_t m = n + 1;
  while (token(p[m])) ++m;
  // Refuses an empty subtype, anything after the subtype, and types longer than 255 characters.
  // "text/html; charset=utf-8" stops at the semicolon and so becomes application/octet-stream.
  if (m == n + 1 || p[m] != 0 || m > 255) return "application/octet-stream";
  return sent;
}

// A size equal to the limit fits. Rounding the two numbers in opposite directions keeps them apart
// in the message: a limit of 102400 and a size of 102401 read as 100KB and 101KB.
std::string attach_size_message(long long size, long long limit) {
  if (size <= limit) return "";
  return text_printf(_("Your attachment is too big.  The maximum allowed size is %dKB but your attachment "
                       "was %dKB"),
                     static_cast<int>(limit / 1024), static_cast<int>((size + 1023) / 1024));
}

bool may_delete_attachment(long long date, const char* uploader) {
  if (g_user.has('s')) return true;
  // The day is 86400 seconds, and an upload exactly that old is already too old. Capability s,
  // tested before, has no such limit.
  if (g_user.anonymous || now() - date >= 86400) return false;
  std::string who = uploader ? uploader : "";
  // Anonymous visitors were turned away above, so the comparison of names is made for a logged-in
  // user only.
  return who == g_user.id || (g_user.has('d') && who == "anonymous");
}

// ---------------------------------------------------------------- list

int attachment_list(const char* owner, const char* before, const char* after) {
  if (!owner || !attach_may_view(owner)) return 0;
  db_result r =
      db_query("SELECT atn, size, date, user, mime, fname, description FROM attachment WHERE tn='%q' ORDER BY date",
               owner);
  // Returns before anything is written, so the text in before does not appear without a list under
  // it.
  if (r.empty()) return 0;
  out_printf("%s<ul>\n", before ? before : "");
  for (std::size_t i = 0; i < r.rows(); ++i) {
    long long atn = throttle_parse_int(r.at(i, 0).c_str(), 0);
    long long date = throttle_parse_int(r.at(i, 2).c_str(), 0);
    // The link has the form attach_get/7/shot.png. page_attach_get reads only the leading number;
    // the name merely makes the address readable.
    out_printf("<li><a href=\"attach_get/%d/%t\">%h</a>\n", atn, r.at(i, 5), r.at(i, 5));
    out_printf(_("%h bytes added by %h on %h UTC.\n"), r.at(i, 1), r.at(i, 3), time_text("%Y-%b-%d %H:%M:%S", date, true));
    if (!r.at(i, 6).empty()) {
      out_printf("<br>\n");
      // The owner is passed on so that an image element in the description can find this owner's
      // other attachments by file name.
      render_markup(r.at(i, 6).c_str(), nullptr, owner);
      out_printf("<br>\n");
    }
    // This only decides whether the link is shown. page_attach_del checks again, with further
    // rules for personal pages and the setup area.
    if (may_delete_attachment(date, r.at(i, 3).c_str()))
      out_printf(_("[<a href=\"attach_del?atn=%d\">delete</a>]\n"), atn);
    out_printf("</li>\n");
  }
  out_printf("</ul>\n%s", after ? after : "");
  return static_cast<int>(r.rows());
}

void attachment_send(const std::string& atn) {
  // The user must be loaded first, since send_attachment reads g_user to check the permission.
  auth_load_user();
  throttle_check(true, false);
  send_attachment(small_number(atn.c_str()));
}

// ---------------------------------------------------------------- pages

void page_attach_get() {
  // Without an extra path the number is 0, which ends in the error page of send_attachment.
  send_attachment(g_path_extra ? leading_number(g_path_extra->c_str()) : 0);
}

void page_attach_add() {
  // The same page shows the form and receives it. The owner and the visitor's right to add are
  // settled first, then Cancel, then the upload; a refused upload falls through to the form with a
  // message.
  const char* tn_param = form_param("tn");
  if (!tn_param || !*tn_param) page_fatal_error("%s", _("Invalid or missing \"tn\" query parameter"));

  owner_t o = owner_of(tn_param);
  std::string title;
  switch (o.kind) {
    case attach_owner::ticket:
      if (!g_user.has('w')) reply_redirect(owner_url(o).c_str());
      // An invalid number is refused before the query, which would otherwise look for ticket 0.
      // The title read here is used in the heading below.
      if (!o.valid || !db_short_query(&title, "SELECT title FROM ticket WHERE tn=%d", o.tn))
        page_fatal_error(_("No such ticket: #%d"), o.tn);
      break;
    case attach_owner::setup:
      if (!g_user.has('s')) reply_redirect("index");
      break;
    case attach_owner::wiki:
      // A personal page takes attachments from its own user or from capability a. Other pages need
      // a valid page name and capability k.
      if (is_home_page(o.key)) {
        if (!g_user.has('a') && !is_my_home_page(o.key)) reply_redirect(owner_url(o).c_str());
      } else {
        if (!is_wikiword(o.key)) page_fatal_error(_("Invalid wiki page name \"tn=%s\""), o.key);
        if (!g_user.has('k')) reply_redirect(owner_url(o).c_str());
      }
      break;
  }
  std::string back = owner_url(o);
  page_add_help("CvswickAttachment");
  page_add_action(back.c_str(), _("Cancel"));
  long long limit = config_get_int("max_attach_size", 102400);
  // Handled before the upload is looked at. A max_attach_size of 0 or less turns adding off
  // altogether, and the page just leads back to the owner.
  if (form_param("can") || limit <= 0) reply_redirect(back.c_str());

  std::string message;
  if (form_param("ok")) {
    const char* data = form_param("f");
    std::size_t size = query_param_size("f");
    std::string fname = form_param("f:filename", "");
    long long bytes = throttle_parse_int(form_param("f:bytes", "0"), 0);
    std::string mime = attach_content_type(form_param("f:mimetype"));
    // A form sent with no file chosen has an empty file name, and an empty file has size 0; both
    // end here.
    if (!data || fname.empty() || bytes <= 0 || size == 0)
      page_fatal_error("%s", _("Attachment information is missing from the query content"));
    // Measures the data received, not the byte count in the f:bytes field.
    message = attach_size_message(static_cast<long long>(size), limit);
    if (message.empty() && !csrf_check())
      message = _("This request did not come from this site's own form, so nothing was stored.  Please try again.");
    if (message.empty()) {
      fname = attach_strip_name(fname);
      std::string desc = form_param("d", "");
      sqlite3* db = db_open();
      sqlite3_stmt* st = nullptr;
      // The values are bound with their lengths rather than formatted into the statement, so file
      // content may hold zero bytes.
      int rc = sqlite3_prepare_v2(db,
                                  "INSERT INTO    attachment(atn,tn,size,date,user,description,mime,fname,content) "
                                  "VALUES(NULL,?,?,?,?,?,?,?,?);",
                                  -1, &st, nullptr);
      if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, o.key.data(), static_cast<int>(o.key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(size));
        sqlite3_bind_int64(st, 3, now());
        sqlite3_bind_text(st, 4, g_user.id.data(), static_cast<int>(g_user.id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, desc.data(), static_cast<int>(desc.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, mime.data(), static_cast<int>(mime.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 7, fname.data(), static_cast<int>(fname.size()), SQLITE_TRANSIENT);
        // SQLITE_STATIC spares a second copy of the file in memory, so data must stay valid until
        // the statement is finalized. The texts above are bound as SQLITE_TRANSIENT, for which
        // SQLite makes its own copy.
        sqlite3_bind_blob64(st, 8, data, static_cast<sqlite3_uint64>(size), SQLITE_STATIC);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
      // Copied before the finalize, because the text belongs to the connection and later calls on
      // it may replace it. If the prepare failed, st is null, which sqlite3_finalize accepts.
      std::string err = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
      sqlite3_finalize(st);
      // A busy database is the one failure that leads back to the form, so the visitor can try
      // again; other errors end in an error page.
      if (rc == SQLITE_BUSY) {
        // Another writer held the database past the busy time-out.
        reply_set_status(503, "Service Unavailable");
        message = db_busy_message();
      } else {
        if (rc != SQLITE_OK) page_fatal_error(_("/attach_add: unable to add \"%s\""), err);
        // Read straight after the insert, before ticket_notify can write rows of its own.
        long long atn = db_last_insert_rowid();
        if (o.kind == attach_owner::ticket) ticket_notify(o.tn, 0, 0, static_cast<int>(atn));
        // Answering the POST with a redirect means that reloading the next page does not upload
        // the file again.
        reply_redirect(back.c_str());
      }
    }
  }

  switch (o.kind) {
    case attach_owner::ticket:
      page_header(_("Attachments To Ticket #%d"), o.tn);
      break;
    case attach_owner::setup:
      page_header("%s", _("Attachments To Setup"));
      break;
    case attach_owner::wiki:
      page_header(_("Attachments to %s"), split_wikiword(o.key));
      break;
  }
  if (!message.empty()) out_printf(_("<p><span class=\"error\"><b>Error:</b> %h</span></p>\n"), message);
  if (o.kind == attach_owner::ticket) out_printf(_("<h2>Ticket #%d: %h</h2>\n"), o.tn, title);
  if (attachment_list(o.key.c_str(), _("<p>Existing attachments:</p>\n"), "") == 0)
    out_printf(_("<p>There are currently no attachments on this document.</p>\n"));
  out_printf(_("<p>To add a new attachment, select the file to attach below and press the "
               "\"Add Attachment\" button.  Attachments may not be larger than %dKB.</p>\n"),
             static_cast<int>(limit / 1024));
  // Without multipart/form-data a browser would send only the file's name, not its content.
  out_printf("<form method=\"POST\" action=\"attach_add\" enctype=\"multipart/form-data\">\n");
  csrf_field("attach_add");
  // Carries the normalised key, so the POST goes to the same owner.
  out_printf("<input type=\"hidden\" name=\"tn\" value=\"%h\">\n", o.key);
  out_printf(_("<label for=\"f-f\">File to attach:</label> <input type=\"file\" id=\"f-f\" name=\"f\" size=\"60\"><br>\n"));
  out_printf(_("<label for=\"f-d\">Description:</label><br>\n"));
  // A refused upload keeps the description typed for it.
  out_printf("<textarea id=\"f-d\" name=\"d\" rows=\"4\" cols=\"70\" wrap=\"virtual\">%h</textarea><br>\n",
             form_param("d", ""));
  out_printf("<input type=\"submit\" name=\"ok\" value=\"%h\">\n", _("Add Attachment"));
  out_printf("<input type=\"submit\" name=\"can\" value=\"%h\">\n", _("Cancel"));
  out_printf("</form>\n");
  markup_hints();
  page_footer();
}

void page_attach_del() {
  // A missing or non-numeric atn becomes -1, which skips the query and is treated like a row that
  // does not exist.
  long long atn = small_number(form_param("atn", ""));
  db_result r = atn < 0 ? db_result()
                        : db_query("SELECT tn, size, date, user, mime, fname, description FROM attachment WHERE atn=%lld",
                                   atn);
  if (r.empty()) {
    // Only visitors with capability d learn that the number does not exist. Others get the same
    // refusal as for an attachment they may not delete.
    if (g_user.has('d')) page_fatal_error(_("No such attachment: %d"), static_cast<int>(atn < 0 ? 0 : atn));
    access_denied();
  }
  // The owner comes from the stored row, not from the request, so the rights checked are those for
  // the attachment's real owner.
  owner_t o = owner_of(r.at(0, 0).c_str());
  long long date = throttle_parse_int(r.at(0, 2).c_str(), 0);
  const std::string& uploader = r.at(0, 3);
  // Nothing of an owner one may not see can be removed.
  if (!attach_may_view(o.key.c_str())) access_denied();
  bool allowed;
  // On a personal page its user, or capability a, may delete at any age and whoever uploaded the
  // file. Elsewhere the one-day rule applies.
  if (o.kind == attach_owner::wiki && is_home_page(o.key))
    allowed = g_user.has('a') || is_my_home_page(o.key);
  else
    allowed = may_delete_attachment(date, uploader.c_str());
  // For the setup area, being the recent uploader is not enough; capability s is required.
  if (o.kind == attach_owner::setup && !g_user.has('s')) allowed = false;
  if (!allowed) access_denied();

  std::string back = owner_url(o);
  if (form_param("can")) reply_redirect(back.c_str());
  bool refused = false;
  if (form_param("ok")) {
    // The row goes only when the confirmation form was sent and its check passes. If the check
    // fails, the form is shown again with an explanation.
    if (csrf_check()) {
      db_execute("DELETE FROM attachment WHERE atn=%lld", atn);
      reply_redirect(back.c_str());
    }
    refused = true;
  }
  page_add_help("CvswickAttachment");
  page_add_action(back.c_str(), _("Cancel"));
  page_header("%s", _("Delete Attachment?"));
  if (refused) {
    out_printf(_("<p><span class=\"error\">\n"
                 "This request did not come from this site's own form, so nothing was changed.\n"
                 "Please try again.\n"
                 "</span></p>\n"));
  }
  out_printf(_("<p>Are you sure you want to delete this attachments?</p>\n"));
  out_printf("<blockquote>\n");
  out_printf(_("%h %h bytes added by %h on %h UTC.\n"), r.at(0, 5), r.at(0, 1), uploader, time_text("%Y-%b-%d %H:%M:%S", date, true));
  if (!r.at(0, 6).empty()) {
    out_printf("<br>\n");
    render_markup(r.at(0, 6).c_str(), nullptr, o.key.c_str());
    out_printf("<br>\n");
  }
  out_printf("</blockquote>\n");
  out_printf("<form method=\"POST\" action=\"attach_del\">\n");
  csrf_field("attach_del");
  out_printf("<input type=\"hidden\" name=\"atn\" value=\"%d\">\n", atn);
  out_printf("<input type=\"submit\" name=\"ok\" value=\"%h\">\n", _("Yes, Delete"));
  out_printf("<input type=\"submit\" name=\"can\" value=\"%h\">\n", _("No, Cancel"));
  out_printf("</form>\n");
  page_footer();
}
