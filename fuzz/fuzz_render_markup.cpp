// Fuzzes the wiki renderer with every construct enabled and custom markups
// of all four kinds defined (the program ones run `cat`).  It must never
// crash or hang, and its HTML must only hold allowed tags and attributes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "markup_html_check.h"

namespace {

void make_database() {
  // mkdtemp writes the final name into this array. It is static so that the exit handler, which
  // captures nothing, can still read it when the process ends.
  static char dir[] = "/tmp/fuzz_render_XXXXXX";
  if (!mkdtemp(dir)) abort();
  std::atexit([] {
    // The database is closed before its folder is removed. The error code overload keeps a failed
    // removal from throwing during exit.
    db_close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  // Programs that honour TMPDIR put their temporary files in the same folder, so they are removed
  // with it.
  setenv("TMPDIR", dir, 1);
  g_command = "update";
  g_project_name = std::string(dir) + "/proj";
  FILE* f = fopen((g_project_name + ".db").c_str(), "w");
  fclose(f);
  // Titles, branches, messages and file names hold angle brackets and quotes on purpose: if the
  // renderer puts one into a page unescaped, the HTML check gets to see it.
  db_execute(
      "CREATE TABLE config(name text primary key, value text);"
      "CREATE TABLE user(id text primary key, name text, email text, passwd text, capabilities text);"
      "INSERT INTO user VALUES('fuzz','Fuzz','','','ajor');"
      "CREATE TABLE wiki(name text, invtime int, locked boolean, who text, ipaddr text, text clob);"
      "INSERT INTO wiki VALUES('HomePage',-1,0,'','','');"
      "CREATE TABLE ticket(tn integer primary key, status text, title text);"
      "INSERT INTO ticket VALUES(1,'new','t<1>'),(2,'closed','t\"2');"
      "CREATE TABLE chng(cn integer primary key, date int, branch text, milestone int, user text,"
      " directory text, message text);"
      "INSERT INTO chng VALUES(1,0,'b<r>',0,'u','','m <1>'),(2,0,'',2,'u','','m\"2');"
      "CREATE TABLE filechng(cn int, filename text, vers text);"
      "INSERT INTO filechng VALUES(1,'a/b.c','1.1');"
      "CREATE TABLE attachment(atn integer primary key, tn int, fname text);"
      "INSERT INTO attachment VALUES(1,1,'x\"<y>.png');"
      "CREATE TABLE markup(markup text primary key, type int, formatter text, description text);"
      // {report:} embeds a report: one that lists the tickets.
      "CREATE TABLE reportfmt(rn integer primary key, owner text, title text, cols text, sqlcode text);"
      "INSERT INTO reportfmt VALUES(1,'fuzz','Tickets <1>','',"
      " 'SELECT tn AS ''#'', status, title AS ''Title <x>'' FROM ticket');");
  // Each row is name, type, formatter and description. Both program markups have names starting
  // with "prog", which the limit on program runs relies on.
  const char* const rows[][4] = {
      {"h", "0", "<b title=\"%k\">%a</b>%x%m%n%u%c%r%%%z", "*h* {markups}"},
      {"blk", "2", "<pre>%b</pre>", "{blk}x{endblk}"},
      {"progcat", "1", "echo '%k' \"%a\" %x %m", ""},
      {"progblk", "3", "cat; echo %b", ""},
  };
  // The %q conversion doubles single quotes, so the quotes around %k in the echo command survive
  // inside the SQL text.
  for (const auto& r : rows)
    db_execute("INSERT INTO markup VALUES('%q',%s,'%q','%q')", r[0], r[1], r[2], r[3]);
}

}  // namespace

// libFuzzer calls this once before the first input, so all inputs share one database.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_database();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small inputs, and few program runs per input: each starts a process.
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  int programs = 0;
  // Counts every "{prog", closed or not, and skips the input at the fourth. A new program markup
  // has to keep this prefix, or its runs would go uncounted.
  for (std::size_t p = text.find("{prog"); p != std::string::npos; p = text.find("{prog", p + 1))
    if (++programs > 3) return 0;
  // Starts from a fresh visitor, so that no setting carries over and a failing input can be
  // replayed alone.
  g_user = visitor_t{};
  g_user.id = "fuzz";
  g_user.anonymous = false;
  // Capabilities are indexed by letter from 'a', so "ajor" sets entries 0, 9, 14 and 17.
  for (char c : std::string("ajor")) g_user.caps[c - 'a'] = true;
  // The first byte selects the options and is still rendered as text. A leading '5' (0x35) turns
  // on ticket information and nofollow links but not check-in information.
  g_user.ticket_linkinfo = size > 0 && (data[0] & 1);
  g_user.checkin_linkinfo = size > 0 && (data[0] & 2);
  g_user.nofollow_link = size > 0 && (data[0] & 4);
  reply_reset();
  render_markup(text.c_str(), "&t=1", size > 1 && (data[1] & 1) ? "1" : nullptr);
  std::string out = reply_take_body();
  fuzz_check::check_html(out);
  return 0;
}
