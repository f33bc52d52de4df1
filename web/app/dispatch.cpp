// Program entry: back-end selection from the program name, the command
// line with its chroot and server prefixes, the maintenance commands, the
// page table and the dispatch of one web request to its page handler.
// This is the program layer: it names the pages of every layer below.
#include "frame/dispatch.h"

#include <grp.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/api.h"
#include "app/wiring.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/http.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/proc.h"
#include "frame/schema.h"
#include "frame/throttle.h"

// ---------------------------------------------------------------- page table

namespace {
constexpr page_throttle cost_count = page_throttle::count, cost_read = page_throttle::read,
                        cost_write = page_throttle::write;
// The setup pages proper: a visitor without the setup right is sent to
// the setup menu (which an administrator may see).
constexpr page_contract setup_only = needs("s").else_to(page_refusal::setup);
}  // namespace

// Each row: name, handler, contract (page_contract.h).
const page_entry page_table[] = {
    {"", page_index, anyone()},
    {"about", page_about, anyone()},
    {"attach_add", page_attach_add, anyone().costs(cost_write).writes()},
    {"attach_del", page_attach_del, anyone().costs(cost_write).writes()},
    {"attach_get", page_attach_get, anyone().costs(cost_read).replies(reply_kind::file)},
    {"captcha", page_captcha, nobody()},
    {"chngedit", page_chngedit, needs("wi").costs(cost_write).writes()},
    {"chngtool", page_chngtool, needs("r").costs(cost_read).scans().asks(chngtool_request_ok)},
    {"chngview", page_chngview, needs("r").costs(cost_read)},
    {"dir", page_dir, needs("o").costs(cost_read).scans()},
    {"dirview", page_dirview, needs("o").costs(cost_read).scans()},
    {"dtool", page_dtool, needs("o").costs(cost_read).scans().asks(dtool_request_ok)},
    {"endlessloop", page_endlessloop, needs("s")},
    {"filediff", page_filediff, needs("o").costs(cost_read)},
    {"filetool", page_filetool, needs("o").costs(cost_read).scans().asks(filetool_request_ok)},
    {"fileview", page_fileview, needs("o").costs(cost_read).scans()},
    {"formtest1", page_formtest1, needs("s")},
    {"getfile", page_getfile, needs("o").costs(cost_read).replies(reply_kind::file)},
    {"honeypot", page_honeypot, anyone()},
    {"index", page_index, anyone()},
    {"index.html", page_index, anyone()},
    {"index.rss", page_index_rss, nobody().replies(reply_kind::feed)},
    {"info_throttle", page_info_throttle, needs("s").writes()},
    {"inspect", page_inspect, needs("wi").costs(cost_write).writes()},
    {"login", page_login, anyone().writes()},
    {"logout", page_login, anyone().writes()},
    {"mainmenu", page_index, anyone()},
    {"msedit", page_msedit, needs("wi").costs(cost_write).writes()},
    {"msnew", page_msnew, needs("wi").costs(cost_write).writes()},
    {"patchset", page_patchset, needs("o").costs(cost_read).replies(reply_kind::text)},
    {"reportlist", page_reportlist, needs("r").costs(cost_read)},
    {"rlog", page_rlog, needs("o").costs(cost_read).scans()},
    {"rptedit", page_rptedit, needs("q").costs(cost_write).writes()},
    {"rptnew", page_rptnew, needs("q").costs(cost_write).writes()},
    {"rptsql", page_rptsql, needs("r").costs(cost_read)},
    {"rpttool", page_rpttool, needs("r").costs(cost_read).scans().asks(rpttool_request_ok)},
    {"rptview", page_rptview, needs("r").costs(cost_read)},
    {"search", page_search, by_rule(search_allowed)},
    {"setcookie", page_setcookie, needs("s").writes()},
    {"setup", page_setup, needs("a")},
    {"setup_attach", page_setup_attach, setup_only.writes()},
    {"setup_backup", page_setup_backup, setup_only.writes()},
    {"setup_chng", page_setup_chng, setup_only.writes()},
    {"setup_diff", page_setup_diff, setup_only.writes()},
    {"setup_enum", page_setup_enum, needs("a").writes()},
    {"setup_interface", page_setup_interface, needs("a").writes()},
    {"setup_log", page_setup_log, setup_only.writes()},
    {"setup_markup", page_setup_markup, setup_only},
    {"setup_markupedit", page_setup_markupedit, setup_only.writes()},
    {"setup_newtkt", page_setup_newtkt, needs("a").writes()},
    {"setup_repository", page_setup_repository, setup_only.writes()},
    {"setup_style", page_setup_style, setup_only.writes()},
    {"setup_throttle", page_setup_throttle, setup_only.writes()},
    {"setup_timeline", page_setup_timeline, setup_only.writes()},
    {"setup_tools", page_setup_tools, setup_only},
    {"setup_toolsedit", page_setup_toolsedit, setup_only.writes()},
    {"setup_udef", page_setup_udef, needs("a").writes()},
    {"setup_user", page_setup_user, setup_only.writes()},
    {"stopper", page_stopper, anyone()},
    {"style.css", page_style, anyone().replies(reply_kind::text)},
    {"taghints", page_taghints, needs("r").costs(cost_read)},
    {"test", page_test, needs("s")},
    {"test2", page_test2, needs("s")},
    {"timeline", page_timeline, needs_one_of("ro").costs(cost_read).scans().writes()},
    {"timeline.rss", page_timeline_rss, needs_one_of("ro").else_to(page_refusal::index_rss).scans().replies(reply_kind::feed)},
    {"tktappend", page_tktappend, needs("w").costs(cost_write).writes()},
    {"tktedit", page_tktedit, needs("w").costs(cost_write).scans().writes()},
    {"tkthistory", page_tkthistory, needs("r").costs(cost_read).scans()},
    {"tktnew", page_tktnew, needs("n").costs(cost_write).writes()},
    {"tkttool", page_tkttool, needs("r").costs(cost_read).scans().asks(tkttool_request_ok)},
    {"tktundo", page_tktundo, needs("w").costs(cost_write).writes()},
    {"tktview", page_tktview, needs("r").costs(cost_read).scans()},
    {"update_file_table", page_update_file_table, anyone()},  // rebuilds for s, always goes home
    {"useredit", page_useredit, needs("a").writes()},
    {"userlist", page_userlist, member_with("w")},
    {"wiki", page_wiki, needs("j").costs(cost_count)},
    {"wiki.txt", page_wiki_txt, needs("j").costs(cost_count).replies(reply_kind::text)},
    {"wikidel", page_wikidel, anyone()},
    {"wikidiff", page_wikidiff, nobody()},
    {"wikidodel", page_wikidodel, anyone().writes()},
    {"wikiedit", page_wikiedit, anyone().costs(cost_write).writes()},
    {"wikihints", page_wikihints, anyone().costs(cost_count)},
    {"wikitoc", page_wikitoc, needs("j").costs(cost_count)},
    {"wikitool", page_wikitool, needs("j").costs(cost_read).scans().asks(wikitool_request_ok)},
};
const std::size_t page_table_size = sizeof page_table / sizeof page_table[0];
static_assert(sizeof page_table / sizeof page_table[0] == 84, "the page table has 84 rows");

const page_entry* page_find(const char* name) {
  if (!name) return nullptr;
  int lo = 0, hi = static_cast<int>(page_table_size) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = std::strcmp(page_table[mid].name, name);
    if (c == 0) return &page_table[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

page_handler page_lookup(const char* name) {
  const page_entry* e = page_find(name);
  return e ? e->handler : nullptr;
}

// ---------------------------------------------------------------- start-up

namespace {

const char* g_prog = "";

void trim_trailing_slashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "Usage: %s <command> ?<directory>? ?<project>?\n"
               "   Or: %s chroot <root> <user> <command> ?<directory>? ?<project>?\n"
               "   Or: %s server <port> <directory> ?<project>?\n"
               "   Or: %s chroot <root> <user> server <port> <directory> ?<project>?\n"
               "Where:\n"
               "  <command>    is one of \"cgi\", \"http\", \"init\", \"wikiinit\" or \"update\".\n"
               "  <directory>  is the directory that contains the project database.\n"
               "  <project>    is the name of the project.\n"
               "  <port>       is a TCP port number to listen on.\n"
               "  <root>       is a chroot jail directory.\n"
               "  <user>       is the user to run as.\n",
               g_prog, g_prog, g_prog, g_prog);
  std::exit(1);
}

[[noreturn]] void superuser_refused() {
  std::fprintf(stderr, "%s: execution by the superuser is disallowed\n", g_prog);
  std::exit(1);
}

bool is_superuser() { return getuid() == 0 || geteuid() == 0 || getgid() == 0 || getegid() == 0; }

// The account the chroot prefix switches to, looked up before the change
// of root (the jail need not hold the password and group files).
struct jail_user {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

#if CW_STATIC_PROGRAM
// The statically linked program reads the local account files itself: the
// C library's name service would load shared modules into it.
passwd* lookup_passwd(const char* name) {
  static passwd entry;
  static std::vector<char> buf(16384);
  FILE* f = std::fopen("/etc/passwd", "re");
  if (!f) return nullptr;
  passwd* found = nullptr;
  passwd* p = nullptr;
  int rc;
  while ((rc = fgetpwent_r(f, &entry, buf.data(), buf.size(), &p)) == 0 || rc == ERANGE) {
    if (rc == ERANGE) {
      // A line too long for the buffer (the accounts after it would be
      // missed): the file is read again with a larger one.
      if (buf.size() >= (1u << 24)) break;
      buf.resize(buf.size() * 4);
      std::rewind(f);
      continue;
    }
    if (std::strcmp(p->pw_name, name) == 0) {
      found = p;
      break;
    }
  }
  std::fclose(f);
  return found;
}

// The user's primary group and every group of /etc/group that names it.
bool lookup_groups(const char* name, gid_t primary, std::vector<gid_t>* out) {
  out->assign(1, primary);
  FILE* f = std::fopen("/etc/group", "re");
  if (!f) return false;
  group entry;
  group* g = nullptr;
  std::vector<char> buf(65536);
  int rc;
  while ((rc = fgetgrent_r(f, &entry, buf.data(), buf.size(), &g)) == 0 || rc == ERANGE) {
    if (rc == ERANGE) {
      // A group too long for the buffer: the file is read again with a
      // larger one.
      if (buf.size() >= (1u << 24)) break;
      buf.resize(buf.size() * 4);
      std::rewind(f);
      out->assign(1, primary);
      continue;
    }
    if (g->gr_gid == primary) continue;
    for (char** m = g->gr_mem; m && *m; ++m)
      if (std::strcmp(*m, name) == 0) {
        out->push_back(g->gr_gid);
        break;
      }
  }
  std::fclose(f);
  return rc == ENOENT || rc == 0;
}
#else
passwd* lookup_passwd(const char* name) { return getpwnam(name); }

bool lookup_groups(const char* name, gid_t primary, std::vector<gid_t>* out) {
  int n = 32;
  for (int tries = 0; tries < 8; ++tries) {
    out->assign(static_cast<std::size_t>(n), 0);
    int want = n;
    if (getgrouplist(name, primary, out->data(), &want) >= 0) {
      out->resize(static_cast<std::size_t>(want));
      return true;
    }
    n = want > n ? want : n * 2;
  }
  return false;
}
#endif

jail_user lookup_user(const char* name) {
  passwd* pw = lookup_passwd(name);
  if (!pw) {
    std::fprintf(stderr, "%s: no such user: %s\n", g_prog, name);
    std::exit(1);
  }
  jail_user u;
  u.name = name;
  u.uid = pw->pw_uid;
  u.gid = pw->pw_gid;
  if (lookup_groups(name, u.gid, &u.groups)) return u;
  std::fprintf(stderr, "%s: unable to read the groups of %s\n", g_prog, name);
  std::exit(1);
}

// Gives up every privilege for the jail user: supplementary groups, group
// id, user id, each call checked, and then no id 0 may remain.
void drop_to(const jail_user& u) {
  bool ok = setgroups(u.groups.size(), u.groups.data()) == 0 && setgid(u.gid) == 0 && setuid(u.uid) == 0;
  if (!ok) {
    std::fprintf(stderr, "%s: unable to switch to user %s\n", g_prog, u.name.c_str());
    std::exit(1);
  }
  if (is_superuser()) superuser_refused();
  int n = getgroups(0, nullptr);
  if (n < 0) superuser_refused();
  std::vector<gid_t> now(static_cast<std::size_t>(n) + 1);
  n = getgroups(n, now.data());
  if (n < 0) superuser_refused();
  for (int k = 0; k < n; ++k)
    if (now[static_cast<std::size_t>(k)] == 0) superuser_refused();
  // A process that could regain root must not go on.
  if (setuid(0) == 0 || seteuid(0) == 0) superuser_refused();
}

// The words of a "server <port> ..." line are 3 to 5 (3 to 5 again after
// the rewriting to "http ..."); anything else is refused before listening.
void check_server_words(const std::vector<std::string>& args) {
  if (args.size() < 3 || args.size() > 5) usage();
}

// Rewrites "prog server <port> rest..." to "prog http rest...".
void server_to_http(std::vector<std::string>& args) {
  args.erase(args.begin() + 1, args.begin() + 3);
  args.insert(args.begin() + 1, "http");
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

[[noreturn]] void not_found_page(const std::string& what) {
  reply_reset();
  reply_set_status(404, "Not Found");
  out_printf(_("<h1>Not Found</h1>\n<p>Page not found: %h</p>\n"), what);
  reply_send();
  std::exit(0);
}

[[noreturn]] void project_not_found_page(const std::string& project, const std::string& page) {
  reply_reset();
  reply_set_status(404, "Not Found");
  out_printf(_("<h1>Not Found</h1>\n<p>Project not found: %h</p>\n<p>Page not found: %h</p>\n"), project, page);
  reply_send();
  std::exit(0);
}

// The answers before a project database is found need none: whatever
// file carries the name the project has so far (the program's own name,
// or the project given on the command line) stays closed.
void without_database() { g_project_name.clear(); }

[[noreturn]] void robots_txt() {
  without_database();
  reply_reset();
  reply_set_content_type("text/plain");
  out_printf("User-agent: *\nDisallow: /\n");
  reply_send();
  std::exit(0);
}

// The path of the program in the request URL: REQUEST_URI's path without
// the (encoded) PATH_INFO that ends it, else SCRIPT_NAME; leading and
// doubled slashes collapsed so that the result is always a same-site path.
std::string script_path() {
  std::string path = uri_path(cgi_env("REQUEST_URI"));
  const char* pi = cgi_env("PATH_INFO");
  std::size_t keep = strip_decoded_suffix(path, pi ? pi : "");
  std::string s;
  if (keep != std::string::npos) s = path.substr(0, keep);
  else if (const char* sn = cgi_env("SCRIPT_NAME")) s = sn;
  std::string out;
  for (char c : s) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "";
    out.push_back(c);
  }
  if (!out.empty() && out[0] != '/') out.insert(out.begin(), '/');
  trim_trailing_slashes(out);
  return out;
}

// Without PATH_INFO the URL names the program itself: send the browser
// to its home page.
[[noreturn]] void no_path_info() {
  without_database();
  const char* ru = cgi_env("REQUEST_URI");
  std::string uri = ru ? ru : "/";
  std::string path = uri_path(uri.c_str());
  std::size_t slash = path.rfind('/');
  std::string seg = slash == std::string::npos ? path : path.substr(slash + 1);
  if (seg.empty() || seg.find_first_of("\\:") != std::string::npos) not_found_page(uri);
  for (unsigned char c : seg)
    if (c < 0x20 || c == 0x7f) not_found_page(uri);
  std::string target = seg + "/index";
  reply_redirect(target.c_str());
}

int request_dispatch(bool fixed_project) {
  // Nothing the request does may change state until its page's contract
  // says so.
  request_contract_set(nullptr);
  // A Host header that is not a host name or address is treated as absent
  // by everything that reads it.
  if (const char* h = cgi_env("HTTP_HOST")) {
    std::string clean = sanitize_host(h);
    if (clean != h) setenv("HTTP_HOST", clean.c_str(), 1);
  }

  const char* pi = cgi_env("PATH_INFO");
  if (!pi || !*pi) no_path_info();

  path_parts parts = split_path_info(pi, fixed_project);
  if (parts.result == path_parts::empty_project) {
    without_database();
    not_found_page(parts.stripped);
  }
  if (!fixed_project) g_project_name = parts.project;
  g_page_name = parts.page;
  g_path_extra = parts.extra;
  g_base_url = compute_base_url(cgi_env("HTTPS"), cgi_env("HTTP_HOST"), cgi_env("REQUEST_URI"), g_path_extra);

  if (g_page_name == "robots.txt" || (!fixed_project && parts.stripped == "robots.txt")) robots_txt();
  if (parts.result == path_parts::bad_project) {
    without_database();  // nothing may look for a database by this name
    project_not_found_page(parts.project, parts.page);
  }

  if (!file_exists(g_project_name + ".db")) {
    std::string proj = g_project_name;
    if (!fixed_project && is_plain_name(g_page_name) && file_exists(g_page_name + ".db")) {
      without_database();
      std::string target = script_path() + "/" + g_page_name + "/index";
      reply_redirect(target.c_str());
    }
    without_database();
    project_not_found_page(proj, g_page_name);
  }
  if (parts.result == path_parts::project_only) {
    std::string target = script_path() + "/" + g_project_name + "/index";
    without_database();
    reply_redirect(target.c_str());
  }

  schema_upgrade();
  // The request limit: the signal's default action ends the process (an
  // inherited "ignore" would defeat it, so the default is restored).
  std::signal(SIGALRM, SIG_DFL);
  alarm(300);
  std::string log = config_get("logfile", "");
  if (!log.empty()) access_log_set(log.c_str(), "*");
  // Error output of the program and its children: the error log when the
  // project names one; under http the null device otherwise (standard
  // error was the connection), under CGI the web server's own log.
  std::string errlog = config_get("errorlog", "");
  if (!errlog.empty() || reply_http_mode()) proc_redirect_stderr(errlog.c_str());
  std::string scm = config_get("scm", "");
  if (scm_known(scm)) scm_select(scm);
  // Behind a proxy the request's own scheme, host and path may not be the
  // ones visitors use: the configured canonical URL wins.
  if (auto base = canonical_base_url(config_get("baseurl", ""))) g_base_url = *base;

  if (g_page_name == "api") {
    // The JSON API: its endpoints have their own table and contracts.
    page_api();
  } else if (const page_entry* e = page_find(g_page_name.c_str())) {
    contract_apply(e->contract);
    e->handler();
  } else {
    std::string atn;
    if (db_short_query(&atn, "SELECT atn FROM attachment WHERE tn=0 AND fname='%q' ORDER BY date DESC LIMIT 1",
                       g_page_name) &&
        !atn.empty()) {
      attachment_send(atn);
      reply_set_constant(false);
    } else {
      not_found_page(g_page_name);
    }
  }
  reply_send();
  return 0;
}

void refuse_setuid_install() {
  if (getuid() != geteuid() || getgid() != getegid()) {
    std::fprintf(stderr, "Permission denied\n");
    std::exit(1);
  }
}

}  // namespace

// ---------------------------------------------------------------- commands

namespace {

int command_cgi(bool fixed_project) {
  request_project_early();
  cgi_init();
  return request_dispatch(fixed_project);
}

int command_http(bool fixed_project) {
  g_http_request_read = request_project_early;
  http_read_request();
  return request_dispatch(fixed_project);
}

int command_init(bool) { return schema_init(); }
int command_wikiinit(bool) { return wiki_init(); }

int command_update(bool) {
  schema_upgrade();
  schema_add_indexes();
  db_use_wal();
  std::string key = config_get("scm", "");
  if (scm_known(key)) scm_select(key);
  if (scm_backend.scan_history) scm_backend.scan_history(false);
  return 0;
}

int command_testcgi(bool) {
  // The test page needs no database, and none is opened for it.
  g_project_name.clear();
  cgi_init();
  test_page_body();
  reply_send();
  return 0;
}

// The commands of the command line: name, whether a set-user-id
// installation is refused (the commands that create files), what runs.
struct command_entry {
  const char* name;
  bool refuse_setuid;
  int (*run)(bool fixed_project);
};
const command_entry command_table[] = {
    {"cgi", false, command_cgi},
    {"http", false, command_http},
    {"init", true, command_init},
    {"wikiinit", true, command_wikiinit},
    {"update", false, command_update},
    {"testcgi", false, command_testcgi},
};

}  // namespace

int cvswick_main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (args.empty()) args.emplace_back("");
  g_prog = argv && argc > 0 && argv[0] ? argv[0] : "";
  // What the lower layers need from the upper ones.
  web_wire();

  // 1. The back end from the program name.
  std::string prefix;
  std::string scm = scm_from_program(g_prog, &prefix);
  if (scm.empty()) {
    std::fprintf(stderr, "%s: unknown SCM '%s'\n", g_prog, prefix.c_str());
    return 1;
  }
  scm_select(scm);

  // 2. chroot <root> <user> ...
  if (args.size() >= 5 && args[1] == "chroot") {
    jail_user u = lookup_user(args[3].c_str());
    const std::string root = args[2];
    if (chdir(root.c_str()) != 0 || chroot(".") != 0) {
      std::fprintf(stderr, "%s: Unable to change root directory to %s\n", g_prog, root.c_str());
      return 1;
    }
    args.erase(args.begin() + 1, args.begin() + 4);
    if (args.size() > 2 && args[1] == "server") {
      check_server_words(args);
      if (u.uid == 0 || u.gid == 0) superuser_refused();
      http_listen(args[2]);
      server_to_http(args);
    }
    drop_to(u);
  } else if (args.size() >= 3 && args[1] == "server") {
    // 3. server <port> ...: refused as superuser before anything listens.
    check_server_words(args);
    if (is_superuser()) superuser_refused();
    http_listen(args[2]);
    server_to_http(args);
  }

  // 4. 2, 3 or 4 words.
  if (args.size() < 2 || args.size() > 4) usage();

  // 5. Never as the superuser.
  if (is_superuser()) superuser_refused();

  // 6. The directory of the project database.
  if (args.size() >= 3 && chdir(args[2].c_str()) != 0) {
    std::fprintf(stderr, "%s: unable to change directories to %s\n", g_prog, args[2].c_str());
    return 1;
  }

  // 7. The character set from the environment (the one locale category the
  // program depends on); numbers and everything else stay in the C form.
  std::setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  g_utf8 = cs && std::strcmp(cs, "UTF-8") == 0;

  // 8. The command line and the project name.
  g_argv = args;
  g_command = args[1];
  bool fixed_project = args.size() == 4;
  g_project_given = fixed_project;
  if (fixed_project) {
    g_project_name = args[3];
  } else {
    const char* slash = std::strrchr(g_prog, '/');
    g_project_name = slash ? slash + 1 : g_prog;
  }

  // 9. The command.
  for (const command_entry& c : command_table) {
    if (args[1] != c.name) continue;
    if (c.refuse_setuid) refuse_setuid_install();
    return c.run(fixed_project);
  }
  usage();
}
