// The Simplified-Chinese catalogue po/zh_CN.po: every translation keeps the
// format conversions and the HTML markup of its original text.  The texts
// are format strings written into pages as raw HTML, so a translation that
// drops a "%h", swaps "%s" and "%d" or loses a "</font>" corrupts the page
// (or reads the wrong argument) in the Chinese build only.  msgfmt checks
// C conversions of entries flagged c-format, but not this system's own
// conversions (%h, %t, %T, %q, %Q, %z) nor the markup.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct po_entry {
  int line = 0;  // of the msgid
  std::string msgid;
  std::string msgid_plural;
  std::vector<std::string> msgstr;
  bool fuzzy = false;
};

// The text of one quoted PO string ("..."), C escapes resolved.  Sets *ok
// to false when the line is not a well-formed quoted string.
std::string unquote(const std::string& s, bool* ok) {
  std::size_t b = s.find('"');
  std::size_t e = s.rfind('"');
  if (b == std::string::npos || e == b) {
    *ok = false;
    return {};
  }
  std::string out;
  for (std::size_t i = b + 1; i < e; i++) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= e) {
      *ok = false;
      break;
    }
    c = s[i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '?': out += '?'; break;
      case '\'': out += '\''; break;
      case 'x': {
        int v = 0, n = 0;
        while (i + 1 < e && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          char h = s[++i];
          v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          n++;
        }
        if (n == 0) *ok = false;
        out += static_cast<char>(v);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0';
          for (int n = 1; n < 3 && i + 1 < e && s[i + 1] >= '0' && s[i + 1] <= '7'; n++) v = v * 8 + (s[++i] - '0');
          out += static_cast<char>(v);
        } else {
          *ok = false;
        }
    }
  }
  return out;
}

// Parses a catalogue: comments ("#", "#~" obsolete entries included) are
// skipped except the fuzzy flag; a quoted line continues the last keyword.
std::vector<po_entry> parse_po(std::istream& in, std::vector<std::string>* errors) {
  std::vector<po_entry> entries;
  po_entry cur;
  bool have = false, fuzzy_next = false;
  std::string* field = nullptr;
  std::string line;
  int no = 0;
  auto finish = [&] {
    if (have) entries.push_back(cur);
    cur = po_entry{};
    have = false;
    field = nullptr;
  };
  while (std::getline(in, line)) {
    no++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool ok = true;
    if (line.empty()) {
      field = nullptr;
      continue;
    }
    if (line[0] == '#') {
      if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string::npos) fuzzy_next = true;
      field = nullptr;
      continue;
    }
    if (line.rfind("msgctxt ", 0) == 0) {
      finish();
      field = nullptr;  // the context is not shown; its text is not checked
      continue;
    }
    if (line.rfind("msgid ", 0) == 0) {
      if (have && !cur.msgstr.empty()) finish();
      have = true;
      cur.line = no;
      cur.fuzzy = fuzzy_next;
      fuzzy_next = false;
      cur.msgid = unquote(line.substr(6), &ok);
      field = &cur.msgid;
    } else if (line.rfind("msgid_plural ", 0) == 0 && have) {
      cur.msgid_plural = unquote(line.substr(13), &ok);
      field = &cur.msgid_plural;
    } else if (line.rfind("msgstr", 0) == 0 && have) {
      std::size_t q = line.find('"');
      cur.msgstr.push_back(unquote(line.substr(q == std::string::npos ? line.size() : q), &ok));
      field = &cur.msgstr.back();
    } else if (line[0] == '"' && field) {
      *field += unquote(line, &ok);
    } else {
      ok = false;
    }
    if (!ok) errors->push_back("line " + std::to_string(no) + ": cannot read: " + line);
  }
  finish();
  return entries;
}

// The conversions of a format in order, each as written ("%h", "%-10s",
// "%lld", "%%"), read the way the format engine reads them: flags, a width,
// a precision, any number of 'l', then the conversion character.
std::vector<std::string> conversions(const std::string& f) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < f.size(); i++) {
    if (f[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < f.size() && std::string_view("-+ #0=").find(f[j]) != std::string_view::npos) j++;
    if (j < f.size() && f[j] == '*') j++;
    else
      while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) j++;
    if (j < f.size() && f[j] == '.') {
      j++;
      if (j < f.size() && f[j] == '*') j++;
      else
        while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) j++;
    }
    while (j < f.size() && f[j] == 'l') j++;
    if (j < f.size()) j++;  // the conversion character ("%%" included)
    out.push_back(f.substr(i, j - i));
    i = j - 1;
  }
  return out;
}

// The HTML tags in order, as "<name" or "</name".  Entities (&lt;) and a
// lone '<' are text, not tags.
std::vector<std::string> tags(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] != '<') continue;
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '/') j++;
    if (j >= s.size() || !std::isalpha(static_cast<unsigned char>(s[j]))) continue;
    while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) j++;
    out.push_back(s.substr(i, j - i));
  }
  return out;
}

std::string join(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& s : v) r += (r.empty() ? "" : " ") + s;
  return "[" + r + "]";
}

// What is wrong with one translation (empty when it is sound).
std::string check_translation(const std::string& original, const std::string& translation) {
  std::string problems;
  if (conversions(original) != conversions(translation))
    problems += "conversions " + join(conversions(original)) + " became " + join(conversions(translation)) + "; ";
  if (tags(original) != tags(translation))
    problems += "tags " + join(tags(original)) + " became " + join(tags(translation)) + "; ";
  return problems;
}

std::string catalogue_path() {
  std::string here = __FILE__;
  std::size_t t = here.rfind("tests/");
  return (t == std::string::npos ? std::string() : here.substr(0, t)) + "po/zh_CN.po";
}

TEST(CatalogueChecker, ReadsConversionsAsTheFormatEngineDoes) {
  struct row {
    const char* text;
    std::vector<std::string> want;
  } rows[] = {
      {"plain text", {}},
      {"<p>%h and %s</p>", {"%h", "%s"}},
      {"%lld bytes, %-10s|%05d|%.3f|%*d|%=8s", {"%lld", "%-10s", "%05d", "%.3f", "%*d", "%=8s"}},
      {"100%% of %t, %T, %q, %Q, %z", {"%%", "%t", "%T", "%q", "%Q", "%z"}},
      {"ends in %", {"%"}},
  };
  for (const row& r : rows) EXPECT_EQ(conversions(r.text), r.want) << r.text;
}

TEST(CatalogueChecker, ReadsTagsButNotEntities) {
  EXPECT_EQ(tags("<p><font color=\"red\">x</font></p>\n<br />"),
            (std::vector<std::string>{"<p", "<font", "</font", "</p", "<br"}));
  EXPECT_EQ(tags("<tt>&lt;html&gt;</tt> a < b"), (std::vector<std::string>{"<tt", "</tt"}));
}

TEST(CatalogueChecker, FlagsBrokenTranslations) {
  struct row {
    const char* original;
    const char* translation;
    bool sound;
  } rows[] = {
      {"<p>Hello %h</p>\n", "<p>你好 %h</p>\n", true},
      {"<p>Hello %h</p>\n", "<p>你好 %s</p>\n", false},        // raw text in place of escaped
      {"<p>Hello %h</p>\n", "<p>你好</p>\n", false},           // argument dropped
      {"%s has %d", "%d 个属于 %s", false},                    // arguments swapped
      {"<p><font color=\"red\">x</font></p>", "<p><font color=\"red\">x</p>", false},
      {"<b>A</b> and <i>B</i>", "<i>B</i>和<b>A</b>", false},  // markup reordered
      {"Load: 100%%", "负载：100%", false},
  };
  for (const row& r : rows) EXPECT_EQ(check_translation(r.original, r.translation).empty(), r.sound) << r.translation;
}

TEST(CatalogueChecker, ParsesContinuationLinesAndEscapes) {
  std::istringstream in(
      "# comment\n"
      "msgid \"\"\n"
      "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\n"
      "#, fuzzy\n"
      "msgid \"\"\n"
      "\"<p>a \\\"quoted\\\"\\n\"\n"
      "\"second\\tline\\\\</p>\"\n"
      "msgstr \"\"\n"
      "\"<p>甲\\n\"\n"
      "\"乙\\101\\x42</p>\"\n"
      "\n"
      "#~ msgid \"old\"\n"
      "#~ msgstr \"旧\"\n");
  std::vector<std::string> errors;
  std::vector<po_entry> e = parse_po(in, &errors);
  EXPECT_TRUE(errors.empty()) << join(errors);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].msgid, "<p>a \"quoted\"\nsecond\tline\\</p>");
  ASSERT_EQ(e[1].msgstr.size(), 1u);
  EXPECT_EQ(e[1].msgstr[0], "<p>甲\n乙AB</p>");
  EXPECT_TRUE(e[1].fuzzy);
  EXPECT_EQ(e[1].line, 6);
}

TEST(Catalogue, TranslationsKeepConversionsAndMarkup) {
  std::ifstream in(catalogue_path());
  ASSERT_TRUE(in) << "cannot open " << catalogue_path();
  std::vector<std::string> errors;
  std::vector<po_entry> entries = parse_po(in, &errors);
  for (const std::string& e : errors) ADD_FAILURE() << catalogue_path() << ": " << e;

  int translated = 0;
  for (const po_entry& e : entries) {
    if (e.msgid.empty()) continue;  // the header
    for (std::size_t i = 0; i < e.msgstr.size(); i++) {
      const std::string& str = e.msgstr[i];
      if (str.empty()) continue;  // untranslated: the original is shown
      translated++;
      const std::string& original = i > 0 || !e.msgid_plural.empty() ? e.msgid_plural : e.msgid;
      std::string problems = check_translation(original, str);
      EXPECT_TRUE(problems.empty()) << catalogue_path() << ":" << e.line << ": " << problems
                                    << "\n  msgid:  " << e.msgid.substr(0, 120)
                                    << "\n  msgstr: " << str.substr(0, 160);
    }
  }
  EXPECT_GT(translated, 0) << "no translated entry read from " << catalogue_path();
}

}  // namespace
