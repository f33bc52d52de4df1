// Quote-aware expansion of command templates: each value is quoted for its
// place in the template, and the shell sees it as literal text.
#include "frame/shell.h"

#include <gtest/gtest.h>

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

// Here-documents: a value in a body is text of the body (expanded bodies
// escape '$', '`' and '\', literal ones take it as it is; line ends become
// blanks), on the line of the operator and after the delimiter line it is
// a command word as anywhere else.
TEST(ShellExpand, HereDocumentsKeepValuesLiteral) {
  struct row {
    const char* tmpl;
    const char* want;  // @: the value with line ends as blanks, #: the value itself
  } rows[] = {
      {"cat <<EOF\n[%v]\nEOF\necho after", "[@]\nafter\n"},
      {"cat <<'EOF'\n[%v]\nEOF\necho after", "[@]\nafter\n"},
      {"cat <<\"EOF\"\n[%v]\nEOF\necho after", "[@]\nafter\n"},
      {"cat <<\\EOF\n[%v]\nEOF\necho after", "[@]\nafter\n"},
      {"cat << E\"O\"F\n[%v]\nEOF\necho after", "[@]\nafter\n"},
      {"cat <<-EOF\n\t[%v]\n\t\tEOF\necho after", "[@]\nafter\n"},
      {"cat <<A; cat <<-'B'\n[%v]\nA\n{%v}\n\tB\nprintf '[%%s]' %v", "[@]\n{@}\n[#]"},
      {"cat <<EOF\n$(printf '[%%s]' %v) \"%v\" '%v' $(printf %%s \"%v\")\nEOF", "[@] \"@\" '@' @\n"},
      {"cat <<EOF\n`printf '[%%s]' %v` `printf %%s \\\"%v\\\"`\nEOF", "[@] @\n"},
      {"cat <<EOF\n[$%v]\nEOF", "[$\"\"@]\n"},
      {"cat <<EOF # note %v\n[%v]\nEOF\necho after", "[@]\nafter\n"},
      {"printf '[%%s]' \"$(cat <<EOF\n[%v]\nEOF\n)\" %v", "[[@]][#]"},
      {"printf '[%%s]' \"`cat <<EOF\n[%v]\nEOF\n`\" %v", "[[@]][#]"},
      {"printf '[%%s]' \"`cat <<'EOF'\n[%v]\nEOF\n`\" %v", "[[@]][#]"},
      {"cat <<E$x\n[%v]\nE$x\nprintf '[%%s]' %v", "[@]\n[#]"},
      // A line continuation opening a line vanishes: the next line ends the body.
      {"cat <<EOF\n\\\nEOF\nprintf '[%%s]' %v", "[#]"},
      // No here-document: a shift, and "<<" inside "${...}".
      {"printf '[%%s]' $((1<<2\n))\nprintf '[%%s]' %v", "[4][#]"},
      {"printf '[%%s]' ${x:-<<E} %v\nprintf '[%%s]' %v", "[<<E][#][#]"},
  };
  const char* values[] = {"$(echo pwned)", "`echo pwned`", "$HOME",   "a\"b'c\\d", "x\\", "\\",
                          "x\nEOF\necho pwned", "EOF", "'EOF'", "\"",  ""};
  for (const auto& r : rows) {
    for (const char* v : values) {
      std::string val = v;
      auto lookup = [&](char c, std::string* out) {
        if (c != 'v') return false;
        *out = val;
        return true;
      };
      std::string blanked = replace_all(val, "\n", " ");
      std::string want = replace_all(replace_all(r.want, "@", blanked), "#", val);
      std::string cmd = shell_expand(r.tmpl, lookup);
      EXPECT_EQ(sh_script(cmd), want) << r.tmpl << " with " << val << " as " << cmd;
    }
  }
}

// A value never makes a line equal to the delimiter; in the delimiter
// word itself it is quoted like any word (and so makes the body literal).
TEST(ShellExpand, HereDocumentDelimiterLines) {
  struct row {
    const char* tmpl;
    const char* value;
    const char* want;
  } rows[] = {
      {"cat <<EOF\n%v\nEOF\necho after", "EOF", " EOF\nafter\n"},
      {"cat <<'EOF'\n%v\nEOF\necho after", "EOF", " EOF\nafter\n"},
      {"cat <<EOF\nE%v\nEOF\necho after", "OF", "E OF\nafter\n"},
      {"cat <<EOF\n%v\nEOF\necho after", "EO", " EO\nafter\n"},
      {"cat <<EOF\n%v\nEOF\necho after", "x\nEOF\necho pwned", "x EOF echo pwned\nafter\n"},
      {"cat <<-EOF\n%v\nEOF\necho after", "\tEOF", " \tEOF\nafter\n"},
      {"cat <<'E F'\nE%v\nE F\necho after", " F", "E. F\nafter\n"},
      {"cat <<%v\n$HOME\na b;echo pwned\necho after", "a b;echo pwned", "$HOME\nafter\n"},
      {"cat <<%v\nx\nx echo pwned\necho after", "x\necho pwned", "x\nafter\n"},
      {"cat <<\"%v\"\nx\n$(echo pwned)\necho after", "$(echo pwned)", "x\nafter\n"},
  };
  for (const auto& r : rows) {
    auto lookup = [&](char c, std::string* out) {
      if (c != 'v') return false;
      *out = r.value;
      return true;
    };
    std::string cmd = shell_expand(r.tmpl, lookup);
    EXPECT_EQ(sh_script(cmd), r.want) << r.tmpl << " as " << cmd;
  }
  // A delimiter holding a line end is looked for across lines, one with a
  // backquote before the backquote opens a command: values after them are
  // left out.
  auto pwn = [](char c, std::string* out) {
    *out = "$(echo pwned)";
    return c == 'v';
  };
  EXPECT_EQ(shell_expand("cat <<\"E\nF\"\n%v\nE\nF\necho %v", pwn), "cat <<\"E\nF\"\n\nE\nF\necho ");
  EXPECT_EQ(shell_expand("cat <<a`x`\n%v\na`x`\necho %v", pwn), "cat <<a`x`\n\na`x`\necho ");
  EXPECT_EQ(shell_expand("cat <<'a`x`'\n%v\na`x`\necho %v", pwn), "cat <<'a`x`'\n$(echo pwned)\na`x`\necho '$(echo pwned)'");
  EXPECT_EQ(shell_state_after("cat <<EOF\nab"), shell_ctx::double_quoted);
  EXPECT_EQ(shell_state_after("cat <<'EOF'\nab"), shell_ctx::single_quoted);
  EXPECT_EQ(shell_state_after("cat <<EOF\nab\nEOF\n'"), shell_ctx::single_quoted);
  EXPECT_EQ(shell_state_after("cat <<EOF 'x"), shell_ctx::single_quoted);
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
