// Quote-aware expansion of command templates: each value is quoted for its
// place in the template, and the shell sees it as literal text; where that
// cannot be shown, the template is refused and nothing runs.
#include "frame/shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// What /bin/sh prints for a whole script.
std::string sh_script(const std::string& script) {
  FILE* f = popen(script.c_str(), "r");
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// What /bin/sh prints for `printf '[%s]' <command words>`.
std::string sh_words(const std::string& words) { return sh_script("printf '[%s]' " + words); }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

const char* const kNasty[] = {
    "plain", "", "it's", "a b", "$(echo pwned)", "`echo pwned`", "\"dq\"", "back\\slash", "$HOME",
    "semi;colon && x", "'", "\\'", "a\"b'c$d`e\\f", "*", "new\nline", "trailing\\",
};

TEST(ShellQuote, EachContextKeepsTheValueLiteral) {
  for (const char* v : kNasty) {
    std::string val = v;
    EXPECT_EQ(sh_words(shell_quote_for(shell_ctx::unquoted, val)), "[" + val + "]") << val;
    EXPECT_EQ(sh_words("'" + shell_quote_for(shell_ctx::single_quoted, val) + "'"), "[" + val + "]") << val;
    EXPECT_EQ(sh_words("\"" + shell_quote_for(shell_ctx::double_quoted, val) + "\""), "[" + val + "]") << val;
  }
}

TEST(ShellExpand, QuotesForThePositionInTheTemplate) {
  auto lookup = [](char c, std::string* v) {
    if (c == 'k') *v = "a'b $x";
    else if (c == 'e') *v = "";
    else return false;
    return true;
  };
  EXPECT_EQ(shell_expand("echo %k", lookup), "echo 'a'\\''b $x'");
  EXPECT_EQ(shell_expand("echo '%k'", lookup), "echo 'a'\\''b $x'");
  EXPECT_EQ(shell_expand("echo \"%k\"", lookup), "echo \"a'b \\$x\"");
  EXPECT_EQ(shell_expand("echo x%e", lookup), "echo x''");
  // "%%" is a percent sign; unknown codes and a final '%' are copied.
  EXPECT_EQ(shell_expand("date +%%s %z 100%", lookup), "date +%s %z 100%");
  // A quote inside double quotes, or escaped by a backslash, is no quote.
  EXPECT_EQ(shell_expand("echo \"it's\" %k", lookup), "echo \"it's\" 'a'\\''b $x'");
  EXPECT_EQ(shell_expand("echo \\' %k", lookup), "echo \\' 'a'\\''b $x'");
  EXPECT_EQ(shell_expand("echo \"a\\\"b %k\"", lookup), "echo \"a\\\"b a'b \\$x\"");
}

TEST(ShellExpand, TheShellSeesOneLiteralWordEverywhere) {
  for (const char* v : kNasty) {
    std::string val = v;
    auto lookup = [&](char c, std::string* out) {
      if (c != 'v') return false;
      *out = val;
      return true;
    };
    EXPECT_EQ(sh_words(shell_expand("%v '%v' \"%v\" x%v'y'", lookup)),
              "[" + val + "][" + val + "][" + val + "][x" + val + "y]")
        << val;
  }
}

// After a command substitution, backquotes or an arithmetic expansion has
// closed, the quote state is right again.
TEST(ShellExpand, StateAfterClosedSubstitutions) {
  EXPECT_EQ(shell_state_after("echo \"$(cat '"), shell_ctx::single_quoted);
  EXPECT_EQ(shell_state_after("echo \"$(cat 'x')"), shell_ctx::double_quoted);
  EXPECT_EQ(shell_state_after("echo `cat \"x"), shell_ctx::double_quoted);
  EXPECT_EQ(shell_state_after("echo `cat 'x` \""), shell_ctx::double_quoted);
}

// A value after a bare '$' or inside a comment reaches the command as one
// literal text.
TEST(ShellExpand, DollarAndCommentsKeepValuesLiteral) {
  const char* values[] = {"$(echo pwned)", "`echo pwned`", "\"$(echo pwned)\"", "'$(echo pwned)'",
                          "(echo pwned)", "a\"b'c\\d", "x\\", "{x}", "(x)"};
  for (const char* tmpl : {"\"$%v\"", "$%v"}) {
    for (const char* v : values) {
      std::string val = v;
      auto lookup = [&](char c, std::string* out) {
        if (c != 'v') return false;
        *out = val;
        return true;
      };
      EXPECT_EQ(sh_words(shell_expand(tmpl, lookup)), "[$" + val + "]") << tmpl << " with " << val;
    }
  }
  auto lines = [](char c, std::string* out) {
    *out = "x\necho pwned\n#";
    return c == 'v';
  };
  EXPECT_EQ(sh_words("a # note %v"), "[a]");
  EXPECT_EQ(sh_words(shell_expand("a # note %v", lines)), "[a]");
  EXPECT_EQ(sh_words(shell_expand("a#%v", lines)), "[a#x\necho pwned\n#]");  // no comment inside a word
}

// Every template with every hostile value, through the real /bin/sh in an
// empty directory: the values try to create the file PWN.  A template whose value could not be shown to be one word of
// data is refused (empty command, a message naming the code); one that is
// accepted prints the value as it is ('@' in `want`).
TEST(ShellExpand, HostileValuesRunNothingInAnyTemplate) {
  struct row {
    const char* tmpl;
    const char* want;  // null: refused
  } rows[] = {
      // Accepted: the value is a word of the command itself.
      {"printf '[%%s]' %v", "[@]"},
      {"printf '[%%s]' '%v' \"%v\" x%v'y'", "[@][@][x@y]"},
      {"v=%v; printf '[%%s]' \"$v\" \"${v}\"", "[@][@]"},
      {"printf '[%%s]' $((1<<2\n))\nprintf '[%%s]' %v", "[4][@]"},
      {"printf '[%%s]' ${x:-<<E} %v", "[<<E][@]"},
      {"printf '[%%s]' \"$(echo a)\" \"`echo b`\" %v", "[a][b][@]"},
      {"printf '[%%s]' \"${HOME:+h}\" \"%v\"", "[h][@]"},
      {"case %v in *) printf '[%%s]' \"%v\";; esac", "[@]"},
      {"( printf '[%%s]' %v )", "[@]"},
      // Refused: arithmetic.
      {"echo $((1+%v))", nullptr},
      {"echo \"$((1+%v))\"", nullptr},
      {"echo $(( $(echo 1) + '%v' ))", nullptr},
      {"(( x = %v ))", nullptr},
      {"((x=1)); echo %v", nullptr},
      {"let x=%v", nullptr},
      {"[[ %v -eq 1 ]]", nullptr},
      // Refused: parameter expansions and quotes nested in them.
      {"echo ${X:-%v}", nullptr},
      {"echo ${X:-'%v'}", nullptr},
      {"echo \"${X:-%v}\"", nullptr},
      {"echo \"${X:-\"%v\"}\"", nullptr},
      {"echo \"${X:-'%v'}\"", nullptr},
      {"echo \"${X:-\"a\"}\" %v", nullptr},
      {"echo ${X#'a'} %v", nullptr},
      {"echo \"${#%v}\"", nullptr},
      // Refused: command substitutions and backquotes.
      {"echo \"$(printf %%s %v)\"", nullptr},
      {"echo \"$(printf %%s '%v')\"", nullptr},
      {"echo \"$(printf %%s \"%v\")\"", nullptr},
      {"echo $(printf %%s x%v | wc -c)", nullptr},
      {"echo \"$( (printf %%s %v) )\"", nullptr},
      {"echo \"`printf %%s %v`\"", nullptr},
      {"echo \"`printf %%s '%v'`\"", nullptr},
      {"echo \"`printf %%s \\\"%v\\\"`\"", nullptr},
      {"echo \"`printf %%s 'a\\'%v`\"", nullptr},
      {"echo \"`printf %%s \\\"\\`printf %%s %v\\`\\\"`\"", nullptr},
      {"echo \"$(case a in a) echo;; esac)\" %v", nullptr},
      // Refused: here-documents, their delimiters and what follows them.
      {"cat <<EOF\n[%v]\nEOF\necho after", nullptr},
      {"cat <<'EOF'\n[%v]\nEOF\necho after", nullptr},
      {"cat <<\"EOF\"\n[%v]\nEOF", nullptr},
      {"cat <<\\EOF\n[%v]\nEOF", nullptr},
      {"cat <<-EOF\n\t[%v]\n\tEOF", nullptr},
      {"cat <<A; cat <<-'B'\n[%v]\nA\n{%v}\n\tB\nprintf '[%%s]' %v", nullptr},
      {"cat <<EOF\n$(printf '[%%s]' %v)\nEOF", nullptr},
      {"cat <<EOF\n`printf '[%%s]' %v`\nEOF", nullptr},
      {"cat <<EOF\n[$%v]\nEOF", nullptr},
      {"cat <<EOF # note %v\nx\nEOF", nullptr},
      {"cat <<EOF\nx\nEOF\nprintf '[%%s]' %v", nullptr},
      {"cat <<%v\nx\n", nullptr},
      {"cat <<\"%v\"\nx\n", nullptr},
      {"printf '[%%s]' \"$(cat <<EOF\n[%v]\nEOF\n)\"", nullptr},
      // Refused: other quoting and commands that read their words again.
      {"echo $'a' %v", nullptr},
      {"echo $\"a\" %v", nullptr},
      {"eval \"echo %v\"", nullptr},
      {"echo $[1+%v]", nullptr},
      {"echo \"$[1+%v]\"", nullptr},
      {"declare -i x=%v", nullptr},
      {"\"ev\"al echo '%v'", nullptr},
  };
  const char* values[] = {
      "$(touch PWN)", "`touch PWN`", "1+$(touch PWN)", "a[$(touch PWN)]", "x'; touch PWN; '",
      "\"; touch PWN; \"", "}; touch PWN; {", ")); touch PWN; ((", "x\nEOF\ntouch PWN\n", "EOF",
      "x\\", "'\"$(touch PWN)\"'", "\\'; touch PWN #", "",
  };
  char dir_tmpl[] = "/tmp/shell-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
  std::string dir = dir_tmpl;
  for (const row& r : rows) {
    for (const char* v : values) {
      std::string val = v;
      auto lookup = [&](char c, std::string* out) {
        if (c != 'v') return false;
        *out = val;
        return true;
      };
      std::string refused;
      std::string cmd = shell_expand(r.tmpl, lookup, &refused);
      // (A refused template is the empty command, which runs nothing.)
      std::string got = sh_script("cd '" + dir + "' && { " + (cmd.empty() ? ":" : cmd) + "\n} 2>/dev/null");
      EXPECT_NE(std::remove((dir + "/PWN").c_str()), 0) << r.tmpl << " ran a command with " << val;
      if (r.want) {
        EXPECT_EQ(refused, "") << r.tmpl;
        EXPECT_EQ(got, replace_all(r.want, "@", val)) << r.tmpl << " with " << val << " as " << cmd;
      } else {
        EXPECT_EQ(cmd, "") << r.tmpl;
        EXPECT_NE(refused.find("%v stands"), std::string::npos) << r.tmpl << ": " << refused;
      }
    }
  }
  rmdir(dir.c_str());
}

// The check of the setup pages: the same verdict without values, with
// the template's own codes; text before the first refused code does not
// matter, "%%" is no code.
TEST(ShellExpand, TemplateCheckNamesTheCodeAndWhy) {
  EXPECT_EQ(shell_template_check("echo '%V1' \"%F\" %RP", {"V1", "V2", "V", "F", "RP"}), "");
  std::string m = shell_template_check("echo %F $((1+%V1))", {"V1", "V2", "V", "F", "RP"});
  EXPECT_NE(m.find("%V1 stands inside an arithmetic expansion"), std::string::npos) << m;
  EXPECT_NE(shell_template_check("echo \"${X:-%TN}\"", {"TN", "T"}).find("%TN stands inside a parameter expansion"),
            std::string::npos);
  EXPECT_EQ(shell_template_check("echo $((1+%%x)) %Q", {"V1"}), "");  // no codes inside
  EXPECT_EQ(shell_template_check("echo $((1+2))", {"V1"}), "");
  EXPECT_NE(shell_template_check("cat <<EOF\n%n\nEOF", {"n"}), "");
}

TEST(ShellExpand, NamedCodesTakeTheFirstPairThatMatches) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"TN", "tool name"}, {"T", "ticket"}, {"U", "u"}};
  EXPECT_EQ(shell_expand_pairs("run '%TN' %T %U %X", pairs), "run 'tool name' 'ticket' 'u' %X");
  // Without the percent escape, "%%T" copies one '%' and expands %T.
  EXPECT_EQ(shell_expand_pairs("%%T", pairs, false), "%'ticket'");
  EXPECT_EQ(shell_expand_pairs("%%T", pairs, true), "%T");
}

TEST(ShellExpand, StateAfterTemplate) {
  EXPECT_EQ(shell_state_after("echo 'a"), shell_ctx::single_quoted);
  EXPECT_EQ(shell_state_after("echo \"a'"), shell_ctx::double_quoted);
  EXPECT_EQ(shell_state_after("echo 'a' \"b\" \\'"), shell_ctx::unquoted);
}

}  // namespace
