// Quote-aware expansion of command templates: each value is quoted for its
// place in the template, and the shell sees it as literal text.
#include "frame/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What /bin/sh prints for `printf '[%s]' <command words>`.
std::string sh_words(const std::string& words) {
  std::string cmd = "printf '[%s]' " + words;
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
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

TEST(ShellExpand, CommandSubstitutionsInTheTemplateKeepValuesLiteral) {
  // Inside "$(...)" and `...` the value stands in a command of its own; the
  // quotes around the substitution do not protect it there.
  for (const char* v : kNasty) {
    std::string val = v;
    if (!val.empty() && val.back() == '\n') continue;  // $(...) drops trailing newlines
    auto lookup = [&](char c, std::string* out) {
      if (c != 'v') return false;
      *out = val;
      return true;
    };
    std::string tmpl =
        "\"$(printf %%s %v)\" \"$(printf %%s '%v')\" \"$(printf %%s \"%v\")\" $(printf %%s x%v | wc -c)"
        " \"`printf %%s %v`\" \"`printf %%s '%v'`\" \"$( (printf %%s %v) )\"";
    std::string n = std::to_string(val.size() + 1);
    EXPECT_EQ(sh_words(shell_expand(tmpl, lookup)),
              "[" + val + "][" + val + "][" + val + "][" + n + "][" + val + "][" + val + "][" + val + "]")
        << val;
  }
  EXPECT_EQ(shell_state_after("echo \"$(cat '"), shell_ctx::single_quoted);
  EXPECT_EQ(shell_state_after("echo \"$(cat 'x')"), shell_ctx::double_quoted);
  EXPECT_EQ(shell_state_after("echo `cat \"x"), shell_ctx::double_quoted);
  EXPECT_EQ(shell_state_after("echo `cat 'x` \""), shell_ctx::double_quoted);
}

// Backquoted text is decoded before the shell parses it: a backslash before
// '"' (in double quotes), '\' or '`' changes the quote state inside, and a
// value there must still reach the command as one literal text.  So must a
// value after a bare '$' or inside a comment.
TEST(ShellExpand, BackquoteDecodingDollarAndCommentsKeepValuesLiteral) {
  struct row {
    const char* tmpl;   // prints the value between its brackets
    const char* before; // what the template prints before the value
  } rows[] = {
      {"\"`printf %%s \\\"%v\\\"`\"", ""},          // "`printf %s \"%v\"`"
      {"\"`printf %%s \\\"'\\\"%v`\"", "'"},         // "`printf %s \"'\"%v`"
      {"\"`printf %%s 'a\\'%v`\"", "a\\"},           // "`printf %s 'a\'%v`"
      {"\"`printf %%s \\\\'%v\\\\'`\"", "'"},       // "`printf %s \\'%v\\'`" (value then a quote)
      {"\"`printf %%s \\\"\\`printf %%s %v\\`\\\"`\"", ""},  // nested: "`printf %s \"\`printf %s %v\`\"`"
      {"\"$%v\"", "$"},
      {"$%v", "$"},
  };
  const char* values[] = {"$(echo pwned)", "`echo pwned`", "\"$(echo pwned)\"", "'$(echo pwned)'",
                          "(echo pwned)", "a\"b'c\\d", "x\\"};
  for (const auto& r : rows) {
    for (const char* v : values) {
      std::string val = v;
      auto lookup = [&](char c, std::string* out) {
        if (c != 'v') return false;
        *out = val;
        return true;
      };
      std::string got = sh_words(shell_expand(r.tmpl, lookup));
      std::string want = "[" + std::string(r.before) + val;
      if (std::string(r.tmpl).find("\\\\'`") != std::string::npos) want += "'";
      EXPECT_EQ(got, want + "]") << r.tmpl << " with " << val;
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
