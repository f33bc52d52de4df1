// The search page and the excerpt function highlight().
#include "content/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"

namespace {

// Serves the search page and the marked excerpts in its results. page_search works out which kinds
// of data were asked for and may be seen, and search_sql turns them into one scored, paged query.
// That query calls highlight(), so the excerpts are made inside SQLite, through f_highlight and
// search_highlight; the functions must therefore be registered before it runs. Bodies, and the
// titles of types 1 and 3, come back already escaped, while the other titles are still plain text
// when page_search prints them.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Folds ASCII letters only, so the bytes of multi-byte characters are compared as they are.
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The words are views into pattern, which has to outlive them. A pattern of nothing but white
// space gives no words.
std::vector<std::string_view> pattern_words(std::string_view pattern) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < pattern.size()) {
    while (i < pattern.size() && blank(pattern[i])) ++i;
    std::size_t start = i;
    while (i < pattern.size() && !blank(pattern[i])) ++i;
    if (i > start) words.push_back(pattern.substr(start, i - start));
  }
  return words;
}

// The bound is the end of the window, not of the text, so a word cut off by the window's edge does
// not count.
bool matches_at(std::string_view text, std::size_t at, std::size_t end, std::string_view word) {
  if (word.empty() || at + word.size() > end) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(text[at + k]) != lower(word[k])) return false;
  return true;
}

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 masked with 0xC0 gives 0x80, while the
// letter A (0x41) gives 0x40.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offsets into the joined text; end is the first byte no longer shown.
struct window {
  std::size_t start, end;
};

// How many matched words may open a window, and how many windows are shown.
constexpr std::size_t k_max_words = 50;
constexpr std::size_t k_max_windows = 5;

void f_highlight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc < 2) return;
  const char* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  // No result is set without a pattern, so SQL sees NULL.
  if (!pattern || !*pattern) return;
  std::vector<std::string_view> texts;
  for (int i = 1; i < argc; ++i) {
    // Left out before the texts are joined, so a missing column adds no blank line to the excerpt.
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) continue;
    const char* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. The views stay good for the duration of this call, which is all
    // search_highlight needs.
    texts.emplace_back(t ? t : "", t ? static_cast<std::size_t>(sqlite3_value_bytes(argv[i])) : 0);
  }
  std::string out = search_highlight(pattern, texts, g_utf8);
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

// Joins the texts, opens a window of about 100 bytes around a match of each word, merges the
// windows that touch and writes them escaped, with the words marked. Positions are bytes
// throughout.
std::string search_highlight(std::string_view pattern, const std::vector<std::string_view>& texts, bool utf8) {
  std::string d;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Words contain no white space, so the line break also keeps a word from matching across two
    // texts.
    if (i) d += '\n';
    d.append(texts[i]);
  }
  const std::size_t len = d.size();
  std::vector<std::string_view> words = pattern_words(pattern);

  std::vector<window> wins;
  std::size_t matched = 0;
  for (std::string_view w : words) {
    // Counts the words that were found, not those tried, so words without a match do not use up
    // the limit.
    if (matched >= k_max_words) break;
    std::size_t pos = 0;
    if (db_search_word_match(w.data(), w.size(), d.data(), len, &pos) <= 0) continue;
    ++matched;
    // A match at byte 200 opens the window 150 to 250, one at byte 20 the window 0 to 100; a short
    // text cuts the end further.
    std::size_t start = pos > 50 ? pos - 50 : 0;
    wins.push_back({start, std::min(len, start + 100)});
  }
  // When no word is found, the beginning of the text serves as the excerpt.
  if (wins.empty()) wins.push_back({0, std::min<std::size_t>(len, 100)});
  if (utf8) {
    // A character has at most three continuation bytes; a longer run is
    // not text and moves no edge further.
    for (window& x : wins) {
      // Both edges move outwards, the start back to the first byte of its character and the end
      // past the last, so no character is cut in half.
      for (int k = 0; k < 3 && x.start > 0 && continuation(static_cast<unsigned char>(d[x.start])); ++k) --x.start;
      for (int k = 0; k < 3 && x.end < len && continuation(static_cast<unsigned char>(d[x.end])); ++k) ++x.end;
    }
  }
  std::stable_sort(wins.begin(), wins.end(), [](const window& a, const window& b) { return a.start < b.start; });
  // Cut after sorting, so the windows nearest the start of the text stay, whatever order the words
  // had. Overlapping windows still count one by one here.
  if (wins.size() > k_max_windows) wins.resize(k_max_windows);
  std::vector<window> merged;
  for (const window& x : wins) {
    // Relies on the order by start. Windows with a gap of at most one byte become one: 0 to 100
    // and 101 to 180 give 0 to 180.
    if (!merged.empty() && x.start <= merged.back().end + 1) {
      merged.back().end = std::max(merged.back().end, x.end);
    } else {
      merged.push_back(x);
    }
  }

  std::string out;
  for (std::size_t n = 0; n < merged.size(); ++n) {
    const window& x = merged[n];
    if (x.start != 0) {
      if (n) out += ' ';
      out += "<b>...</b> ";
    }
    std::size_t i = x.start;
    while (i < x.end) {
      std::size_t hit = 0;
      // The first matching word in the order of the pattern wins, not the longest: for the pattern
      // "in index" only the first two letters of "index" are marked.
      for (std::string_view w : words) {
        if (matches_at(d, i, x.end, w)) {
          hit = w.size();
          break;
        }
      }
      std::size_t stop = hit ? i + hit : i + 1;
      if (hit) out += "<b>";
      for (; i < stop; ++i) {
        char c = d[i];
        // Escaped only while writing, after matching, so words are compared with the raw text and
        // "amp" does not match inside an escaped ampersand. Quotes stay as they are, so the result
        // fits element content but not an attribute.
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
      }
      if (hit) out += "</b>";
    }
  }
  if (!merged.empty() && merged.back().end < len) out += " <b>...</b>";
  return out;
}

void search_register_highlight() {
  // The -1 accepts any number of arguments: search_sql passes one text for a title and two for a
  // body.
  sqlite3_create_function(db_open(), "highlight", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f_highlight,
                          nullptr, nullptr);
}

// ---------------------------------------------------------------- page

namespace {

constexpr int k_page_size = 30;

// Present with any value but "0" counts as on, even when empty. The page links write a 0 for the
// kinds left out.
bool flag_on(const char* name) {
  const char* v = form_param(name);
  return v && std::strcmp(v, "0") != 0;
}

// The UNION of the parts the visitor may see and asked for.  The pattern
// only ever enters as a quoted SQL value.  Each part scores its rows once
// (the inner query is not merged into the outer WHERE); only the hits of
// the page shown get their excerpts.
std::string search_sql(const std::string& pattern, bool t, bool c, bool w, bool f, int page) {
  std::vector<std::string> parts;
  if (t) {
    // LIMIT -1 sets no limit; its presence is what keeps SQLite from merging the inner query,
    // which would evaluate search() again for the score test.
    parts.push_back(db_printf(
        "SELECT * FROM (SELECT 1 AS type, search('%q', title, description, remarks) AS score, tn AS obj,"
        " title AS t1, description AS b1, remarks AS b2, NULL AS owner FROM ticket LIMIT -1) WHERE score>0",
        pattern));
  }
  if (c) {
    parts.push_back(db_printf(
        "SELECT * FROM (SELECT 2 AS type, search('%q', message) AS score, cn AS obj, NULL AS t1, message AS b1,"
        " NULL AS b2, NULL AS owner FROM chng LIMIT -1) WHERE score>0",
        pattern));
  }
  if (w) {
    // The newest version of each page: the row of its smallest invtime.
    parts.push_back(db_printf(
        "SELECT * FROM (SELECT 3 AS type, search('%q', name, text) AS score, name AS obj, name AS t1, text AS b1,"
        " NULL AS b2, NULL AS owner FROM (SELECT name, text, min(invtime) FROM wiki GROUP BY name) LIMIT -1)"
        " WHERE score>0",
        pattern));
  }
  if (f) {
    parts.push_back(db_printf(
        "SELECT * FROM (SELECT CASE WHEN isdir THEN 6 ELSE 4 END AS type,"
        " search('%q', dir || '/' || base) AS score, dir || '/' || base AS obj, dir || '/' || base AS t1,"
        " dir || '/' || base AS b1, NULL AS b2, NULL AS owner FROM file LIMIT -1) WHERE score>0",
        pattern));
    // Attachments of the owners the visitor may see: tickets (all-digit
    // keys) need r, wiki pages j; the setup area's files are left out.
    std::string owners;
    // The pattern matches a key with at least one character that is no digit: "42" is a ticket,
    // "HomePage" a wiki page. A visitor with neither capability gets two conditions that exclude
    // each other, and so no attachments.
    if (!g_user.has('r')) owners += " AND (tn GLOB '*[^0-9]*' OR tn='')";
    if (!g_user.has('j')) owners += " AND NOT (tn GLOB '*[^0-9]*' OR tn='')";
    parts.push_back(db_printf(
        "SELECT * FROM (SELECT 5 AS type, search('%q', fname, description) AS score, atn AS obj, fname AS t1,"
        " fname AS b1, description AS b2, tn AS owner FROM attachment WHERE tn!=0%s LIMIT -1) WHERE score>0",
        pattern, owners));
  }
  // At least one kind must be on, or the FROM clause below has nothing to select from;
  // search_allowed tells whether that holds.
  std::string all;
  for (const std::string& p : parts) {
    if (!all.empty()) all += " UNION ALL ";
    all += p;
  }
  // The inner query cuts the hits to one page before highlight() runs: page 2 skips 60 rows and
  // takes 30. The outer query sorts again because the order of a subquery is not guaranteed to
  // carry over. The types highlighted in the CASE must match those whose title page_search prints
  // with %s.
  return db_printf(
      "SELECT type, score, obj,"
      " CASE WHEN type IN (1,3) THEN highlight('%q', t1) ELSE t1 END AS title,"
      " highlight('%q', b1, b2) AS body, owner FROM (%s ORDER BY score DESC LIMIT %d OFFSET %d)"
      " ORDER BY score DESC;",
      pattern, pattern, all, k_page_size, k_page_size * page);
}

// A file with an empty dir leaves the query as "/name", while the links are written with "name".
std::string without_leading_slash(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

}  // namespace

namespace {
// The kinds of data the request asks for, less those the visitor may not
// read: tickets (r), check-ins and file names (o), wiki pages (j).
struct search_kinds {
  bool t, c, w, f;
  bool any() const { return t || c || w || f; }
};
search_kinds requested_kinds() {
  search_kinds k{flag_on("t"), flag_on("c"), flag_on("w"), flag_on("f")};
  // Filled in before the capabilities are applied, so asking only for a forbidden kind gives
  // nothing instead of falling back to everything.
  if (!k.any()) k = {true, true, true, true};
  if (!g_user.has('r')) k.t = false;
  if (!g_user.has('o')) k.c = k.f = false;
  if (!g_user.has('j')) k.w = false;
  return k;
}
}  // namespace

// Depends on the request as well as the visitor: asking for tickets alone without r gives false,
// even if wiki pages could be read.
bool search_allowed() { return requested_kinds().any(); }

void page_search() {
  // Plain variables (not a structured binding): lambdas below capture them.
  const search_kinds asked = requested_kinds();
  const bool t = asked.t, c = asked.c, w = asked.w, f = asked.f;

  std::string text = form_param("s", "");
  long long page_no = throttle_parse_int(form_param("p", "0"), 0);
  // Anything out of range shows the first page. The upper bound also keeps the row offset in
  // search_sql well within an int: 30 times 100000 is 3000000.
  if (page_no < 0 || page_no > 100000) page_no = 0;
  int page = static_cast<int>(page_no);

  db_result hits;
  bool searched = false;
  // Measured after SQL quoting, where a single quote counts twice. A pattern of 100 bytes or more
  // is not searched, and the first page then reports no results.
  if (!text.empty() && db_printf("%q", text).size() < 100) {
    db_register_functions();
    search_register_highlight();
    hits = db_query_sql(search_sql(text, t, c, w, f, page));
    searched = true;
  }

  page_standard_menu("search", nullptr);
  page_add_help("CvswickSearch");
  page_header("%s", _("Search"));
  out_printf("<form action=\"search\" method=\"GET\">\n");
  out_printf(_("<label for=\"f-s\">Search:</label> <input type=\"text\" id=\"f-s\" name=\"s\" size=\"40\" value=\"%h\">\n"), text);
  out_printf("<input type=\"submit\" value=\"%h\">\n", _("Go"));
  int kinds = (g_user.has('o') ? 1 : 0) + (g_user.has('r') ? 1 : 0) + (g_user.has('j') ? 1 : 0);
  if (kinds > 1) {
    out_printf("<br>%h\n", _("Look in:"));
    auto box = [](const char* name, bool on, const char* label) {
      out_printf("<label><input type=\"checkbox\" name=\"%s\" value=\"1\"%s> %h</label>\n", name,
                 on ? " checked" : "", label);
    };
    if (g_user.has('r')) box("t", t, _("Tickets"));
    if (g_user.has('o')) box("c", c, _("Checkins"));
    if (g_user.has('j')) box("w", w, _("Wiki Pages"));
    if (g_user.has('o')) box("f", f, _("Filenames"));
  }
  out_printf("</form>\n");

  if (!text.empty()) out_printf("<hr>\n");
  // The tickets and check-ins of the hits are read at once.
  markup_lookup_scope lookups;
  std::vector<std::string> named;
  for (std::size_t i = 0; i < hits.rows(); ++i) {
    const std::string& kind = hits.at(i, 0);
    // References are spelled as "#12" for a ticket and "[34]" for a check-in; an attachment
    // contributes its owner rather than itself.
    if (kind == "1") named.push_back("#" + hits.at(i, 2));
    else if (kind == "2") named.push_back("[" + hits.at(i, 2) + "]");
    else if (kind == "5") named.push_back("#" + hits.at(i, 5));
  }
  markup_preload({}, named);
  for (std::size_t i = 0; i < hits.rows(); ++i) {
    int type = static_cast<int>(throttle_parse_int(hits.at(i, 0).c_str(), 0));
    const std::string& obj = hits.at(i, 2);
    const std::string& title = hits.at(i, 3);
    out_printf("<p>");
    switch (type) {
      case 1:
        out_printf("%h ", _("Ticket"));
        ticket_link(static_cast<int>(throttle_parse_int(obj.c_str(), 0)), 0);
        // Already escaped by highlight(), so it goes out with %s; %h would escape it twice. Types
        // 4 to 6 carry the raw title and need %h.
        out_printf(": %s\n", title);
        break;
      case 2:
        out_printf("%h ", _("Check-in"));
        chng_link(static_cast<int>(throttle_parse_int(obj.c_str(), 0)));
        out_printf("\n");
        break;
      case 3:
        out_printf(_("Wiki Page <a href=\"wiki?p=%t\">%s</a>\n"), obj, title);
        break;
      case 4:
        out_printf(_("File <a href=\"rlog?f=%t\">%h</a>\n"), without_leading_slash(obj),
                   without_leading_slash(title));
        break;
      case 5: {
        out_printf(_("Attachment\n  <a href=\"attach_get/%t/%t\">  %h</a> to\n"), obj, title, title);
        const std::string& owner = hits.at(i, 5);
        // The same rule as in search_sql: a key made only of digits is a ticket, anything else a
        // wiki page.
        bool ticket = !owner.empty() && owner.find_first_not_of("0123456789") == std::string::npos;
        if (ticket) {
          ticket_link(static_cast<int>(throttle_parse_int(owner.c_str(), 0)), 0);
          out_printf("\n");
        } else {
          out_printf(_("wiki page <a href=\"wiki?p=%t\">%h</a>\n"), owner, owner);
        }
        break;
      }
      case 6:
        out_printf(_("Directory <a href=\"dir?d=%t\">%h</a>\n"), without_leading_slash(obj),
                   without_leading_slash(title));
        break;
      default:
        break;
    }
    out_printf("<br>%s</p>\n", hits.at(i, 4));
  }
  // No total is counted; a full page is taken as a sign of more. With exactly 30 hits the "More"
  // link leads to an empty page.
  bool full = hits.rows() == static_cast<std::size_t>(k_page_size);
  if (searched && (page > 0 || full)) {
    out_printf("<hr>\n<p align=\"center\">%h ", _("Page:"));
    auto link = [&](int to, const std::string& label) {
      // Writes out the kinds in effect as 0 or 1, so the other pages search the same data even
      // when the first request named none.
      out_printf("<a href=\"search?s=%T&amp;t=%d&amp;c=%d&amp;w=%d&amp;f=%d&amp;p=%d\">%h</a>\n", text, t, c, w, f, to,
                 label);
    };
    // The request counts pages from 0, the label from 1.
    for (int k = 0; k < page; ++k) link(k, std::to_string(k + 1));
    out_printf("%d\n", page + 1);
    if (full) link(page + 1, _("More"));
    out_printf("</p>\n");
  }
  if (!text.empty() && hits.empty() && page == 0) out_printf(_("No results for <strong>%h</strong>\n"), text);
  page_footer();
}
