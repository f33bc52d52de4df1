// Speed of the wiki renderer: a large realistic page built from every
// construct, and inputs made to defeat forward searches (long unclosed
// font runs, deep lists, huge tables, nested braces, unclosed blocks), each
// at two sizes ten times apart.  Time must grow linearly with the text.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"

namespace {

void make_database() {
  static char dir[] = "/tmp/bench_markup_XXXXXX";
  if (!mkdtemp(dir)) abort();
  std::atexit([] {
    db_close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  g_command = "update";
  g_project_name = std::string(dir) + "/proj";
  FILE* f = fopen((g_project_name + ".db").c_str(), "w");
  fclose(f);
  db_execute(
      "CREATE TABLE config(name text primary key, value text);"
      "CREATE TABLE user(id text primary key, name text, email text, passwd text, capabilities text);"
      "CREATE TABLE wiki(name text, invtime int, locked boolean, who text, ipaddr text, text clob);"
      "INSERT INTO wiki VALUES('HomePage',-1,0,'','','');"
      "CREATE TABLE ticket(tn integer primary key, status text, title text);"
      "CREATE TABLE chng(cn integer primary key, date int, branch text, milestone int, user text,"
      " directory text, message text);"
      "CREATE TABLE filechng(cn int, filename text, vers text);"
      "INSERT INTO filechng VALUES(1,'src/main.c','1.1');"
      "CREATE TABLE attachment(atn integer primary key, tn int, fname text);"
      "INSERT INTO attachment VALUES(1,1,'shot.png');"
      "CREATE TABLE markup(markup text primary key, type int, formatter text, description text);");
  db_execute("BEGIN");
  for (int i = 1; i <= 500; i++) {
    db_execute("INSERT INTO ticket VALUES(%d,'%s','Ticket number %d')", i, i % 3 ? "new" : "closed", i);
    db_execute("INSERT INTO chng VALUES(%d,0,'',0,'dev','src','Change %d')", i, i);
  }
  db_execute("COMMIT");
  db_execute("INSERT INTO markup VALUES('bug',0,'%q',''),('code',2,'%q','')",
             "<a href=\"http://bugs/%k\">%x</a>", "<pre>%b</pre>");
  g_user = visitor_t{};
  g_user.id = "dev";
  g_user.anonymous = false;
  for (char c : std::string("jor")) g_user.caps[c - 'a'] = true;
  g_user.ticket_linkinfo = true;
}

std::string repeat_to(std::size_t size, const std::string& unit) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  return s;
}

// One section of an ordinary wiki page using every construct once or more.
const std::string kSection =
    "Welcome to the HomePage of the project; see also WikiFormatting and NoSuchPage.\n"
    "This paragraph has *bold*, **big bold**, ***bigger bold***, _italic_ and =fixed= text,\n"
    "a link to http://www.example.com/docs/index.html, an image http://x.org/logo.png and\n"
    "tickets #12, #250 and (#499), check-ins [7] and [300], the file /src/main.c, and\n"
    "{link: http://example.org/ the example site}, {wiki: HomePage home}, {quote: *raw* #1},\n"
    "{image: shot.png The shot}, {bug: 123 a bug}{linebreak}a line break.\n"
    "\n"
    "*: first item with _emphasis_\n"
    "*:: nested item\n"
    "1:: numbered nested\n"
    "*: back to the top\n"
    "_: indented\n"
    "\n"
    "|Name|Value|Notes|\n"
    "|alpha|*1*|{quote: |x|}|\n"
    "|beta|2|see #12|\n"
    "\n"
    "  verbatim code line one\n"
    "  verbatim code line two <with> & \"chars\"\n"
    "\n"
    "----\n"
    "<html><b>bold html</b> <a href=\"http://x.org/\">link</a> <script>no</script></html>\n"
    "{code}block text <i>inside</i>{endcode}\n"
    "\n";

struct input_kind {
  const char* name;
  std::function<std::string(std::size_t)> make;
};

const input_kind kInputs[] = {
    {"realistic_page", [](std::size_t n) { return repeat_to(n, kSection); }},
    // Every '_' and '*' opens a search for its closing marker, and none
    // exists in the one huge paragraph.
    {"unclosed_fonts", [](std::size_t n) { return repeat_to(n, "_a *b **c ***d =e "); }},
    // Every '*' here has a closing candidate far away at the end.
    {"far_closing", [](std::size_t n) { return repeat_to(n, "*a _b =c ") + "x*_="; }},
    {"deep_lists",
     [](std::size_t n) {
       return repeat_to(n, "*: a\n*:::::::::: b\n1::::: c\n*:: d\n1:::::::::: e\n");
     }},
    {"huge_table", [](std::size_t n) { return repeat_to(n, "|a|*b*|c|{quote: d|e}|#12|\n"); }},
    // One row of very many cells on a single line.
    {"long_row", [](std::size_t n) { return repeat_to(n, "|a|b|c|d|e|f|g|h|i|j|k|l") + "|x|\n"; }},
    // Rows that turn out not to be rows at their end: no closing bar.
    {"broken_table_rows", [](std::size_t n) { return repeat_to(n, "|a|b|{quote: c|d}|e|f|g|h|i|j|k|l\n"); }},
    {"nested_braces", [](std::size_t n) { return repeat_to(n, "{a:{b:{c: x "); }},
    {"unclosed_html", [](std::size_t n) { return repeat_to(n, "<html><b>x</b> "); }},
    {"unclosed_blocks", [](std::size_t n) { return repeat_to(n, "{code} x "); }},
    {"overlapping_tags",
     [](std::size_t n) { return "<html>" + repeat_to(n, "<b title=\"<b \" ") + "onclick=x></html>"; }},
    {"long_word", [](std::size_t n) { return "/" + repeat_to(n, "a/.") + " " + repeat_to(n, "Ab"); }},
};

void BM_render(benchmark::State& state, const input_kind* kind) {
  std::string text = kind->make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    reply_reset();
    render_markup(text.c_str(), "", "1");
    benchmark::DoNotOptimize(reply_body().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  make_database();
  for (const input_kind& k : kInputs)
    benchmark::RegisterBenchmark(k.name, BM_render, &k)
        ->Arg(100 << 10)
        ->Arg(1 << 20)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
