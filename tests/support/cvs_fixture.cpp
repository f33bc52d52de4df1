/*
 * Builds CVS repositories for tests by running shell scripts around the real cvs and rcs tools,
 * with an explicit environment. A repository has to be made first, since the shell and commit
 * helpers work inside its checkout directory and reach its files through CVSROOT. Setup, history
 * and commit steps turn a failing script into an exception, while the general shell helper hands
 * the exit code back to its caller.
 */
#include "support/cvs_fixture.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>

namespace cwtest {

namespace {
std::string home_of(const cvs_repo& repo) { return repo.work + "/.."; }

// Passes a successful result through, so a call can be wrapped in place; the exception carries
// both output streams.
run_result must(const run_result& r, const char* what) {
  if (r.exit_code != 0) throw std::runtime_error(std::string(what) + " failed: " + r.out + r.err);
  return r;
}
}  // namespace

run_result cvs_shell(const cvs_repo& repo, const std::string& script, const std::vector<std::string>& args) {
  run_options opt;
  opt.program = "/bin/sh";
  opt.cwd = repo.work;
  opt.env = {{"CVSROOT", repo.root}, {"HOME", home_of(repo)}, {"TZ", "UTC"}, {"LC_ALL", "C"},
             {"PATH", "/usr/bin:/bin"}};
  // -e stops the script at its first failing command. The extra "sh" fills $0, so the caller's
  // arguments start at $1.
  std::vector<std::string> argv = {"-ec", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, opt);
}

cvs_repo make_empty_cvs_repository(const temp_dir& dir) {
  cvs_repo repo{dir.file("cvsroot"), dir.file("work")};
  run_options opt;
  opt.program = "/bin/sh";
  opt.cwd = dir.path();
  opt.env = {{"CVSROOT", repo.root}, {"HOME", dir.path()}, {"PATH", "/usr/bin:/bin"}};
  must(run({"-ec", "cvs -Q init; mkdir \"$CVSROOT/mod\" work; cd work; cvs -Q co mod"}, opt), "cvs init");
  return repo;
}

namespace {
// The commits of the standard repository, run in the checkout's parent.
const char k_standard_script[] =
    "cd mod\n"
    "printf 'read me\\n' > README; mkdir src; cvs -Q add README src\n"
    "printf 'int main() {\\n  return 0;\\n}\\n' > src/main.c; printf 'old\\n' > src/old.c\n"
    "cvs -Q add src/main.c src/old.c\n"
    "cvs -Q commit -m 'Initial files for #1'\n"
    "printf 'int main() {\\n  return 1;\\n}\\n' > src/main.c\n"
    "cvs -Q commit -m 'Main returns 1, fixes #2.'\n"
    "cvs -Q rtag rel1 mod; cvs -Q rtag -b br1 mod\n"
    "cvs -Q update -r br1; printf '/* branch */\\n' >> src/main.c\n"
    "cvs -Q commit -m 'Branch work'; cvs -Q update -A\n"
    "cvs -Q rm -f src/old.c; cvs -Q commit -m 'Remove old.c'\n"
    "printf 'GIF89a\\000\\001\\002\\003' > logo.gif; cvs -Q add -kb logo.gif; cvs -Q commit -m 'Logo'\n"
    "cvs -Q rtag tmp mod; cvs -Q rtag -d tmp mod\n";
}  // namespace

// cvs waits for the clock to pass a second after every commit, so the
// standard repository is built once per account and script (in /tmp) and
// copied for each test; the copy's checkout is pointed at the copy.
cvs_repo make_cvs_repository(const temp_dir& dir) {
  cvs_repo repo{dir.file("cvsroot"), dir.file("work")};
  // The script's hash is part of the cache name, so an edited script gets a fresh build instead of
  // the old copy.
  std::size_t h = std::hash<std::string>()(k_standard_script);
  char name[64];
  std::snprintf(name, sizeof name, "/tmp/cwtest-cvs-%d-%zx", unprivileged_uid(), h);
  run_options opt;
  opt.program = "/bin/sh";
  opt.cwd = dir.path();
  opt.env = {{"HOME", dir.path()}, {"TZ", "UTC"}, {"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}};
  // The build happens in a private directory and is renamed into place only when complete, so
  // parallel tests never copy a half-built one; whoever loses the race drops its own build.
  // Rewriting each CVS/Root matters because the copied checkout would otherwise still commit to
  // the repository it was built from.
  must(run({"-ec",
            "c=\"$1\"\n"
            "if [ ! -f \"$c/done\" ]; then\n"
            "  t=$(mktemp -d \"$c.XXXXXX\"); export CVSROOT=\"$t/cvsroot\"\n"
            "  (cd \"$t\"; cvs -Q init; mkdir \"$CVSROOT/mod\" work; cd work; cvs -Q co mod; sh -ec \"$2\")\n"
            "  touch \"$t/done\"; chmod -R a+rX \"$t\"\n"
            "  mv -T \"$t\" \"$c\" 2>/dev/null || rm -rf \"$t\"\n"
            "fi\n"
            "cp -R \"$c/cvsroot\" \"$c/work\" .\n"
            "find work -path '*/CVS/Root' -exec sh -c 'echo \"$1\" > \"$0\"' {} \"$PWD/cvsroot\" \\;\n",
            "sh", name, k_standard_script},
           opt),
       "standard cvs repository");
  return repo;
}

// The line travels as an argument, so the shell does not interpret its '|' and '<' characters.
void cvs_history_append(const cvs_repo& repo, const std::string& line) {
  must(cvs_shell(repo, "printf '%s\\n' \"$1\" >> \"$CVSROOT/CVSROOT/history\"", {line}), "history append");
}

std::string rcs_commit(const cvs_repo& repo, const std::string& relpath, long long time, const std::string& author,
                       const std::string& message, const std::string& content, char type) {
  std::size_t slash = relpath.rfind('/');
  std::string dir = slash == std::string::npos ? "" : relpath.substr(0, slash);
  std::string base = slash == std::string::npos ? relpath : relpath.substr(slash + 1);
  char date[40];
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  // Whether the file is new must be tested before ci creates it. ci -f stores a revision even for
  // unchanged content, and rcs -U turns off strict locking so the file's owner can check in again
  // without a lock.
  run_result r = must(
      cvs_shell(repo,
                "f=\"$CVSROOT/$1,v\"; mkdir -p \"$(dirname \"$f\")\" rcswork; w=\"rcswork/$(basename \"$1\")\"\n"
                "printf '%s' \"$5\" > \"$w\"\n"
                "if [ -f \"$f\" ]; then new=M; else new=A; fi\n"
                "ci -q -f -d\"$2\" -w\"$3\" -m\"$4\" -t-desc \"$w\" \"$f\"\n"
                "rcs -q -U \"$f\"\n"
                "printf '%s ' $new; rlog -h \"$f\" | sed -n 's/^head: //p'\n",
                {relpath, date, author, message, content}),
      "rcs commit");
  // The output is a letter, a space and the head revision: "M 1.2" gives kind 'M' and vers "1.2".
  char kind = r.out[0];
  std::string vers = r.out.substr(2);
  while (!vers.empty() && (vers.back() == '\n' || vers.back() == ' ')) vers.pop_back();
  char line[64];
  // The time is zero-padded to eight hex digits: 'M' at 1000000 gives "M000f4240".
  std::snprintf(line, sizeof line, "%c%08llx", type ? type : kind, time);
  cvs_history_append(repo, std::string(line) + "|" + author + "|<remote>|" + dir + "|" + vers + "|" + base);
  return vers;
}

}  // namespace cwtest
