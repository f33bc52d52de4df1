// The RSS 2.0 feeds: timeline.rss (the timeline's events under the
// project's stored default options) and index.rss (the empty channel for
// visitors without the needed capabilities).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <string>

#include "content/markup.h"
#include "content/markup_text.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/pages.h"
#include "repo/scm.h"
#include "repo/timeline_core.h"
#include "repo/timeline_rows.h"

namespace {

// The declared encoding: the charset setting when it is a plain name,
// else UTF-8.
std::string feed_encoding() {
  std::string cs = config_get("charset", "");
  if (cs.empty()) return "UTF-8";
  // The loop variable is unsigned because isalnum is undefined for negative values, which a plain
  // char may hold for bytes above 127.
  for (unsigned char ch : cs)
    if (!std::isalnum(ch) && ch != '-' && ch != '_' && ch != '.') return "UTF-8";
  return cs;
}

void channel_header(const char* title, const char* description, time_t build) {
  reply_set_content_type("text/xml");
  link_prefix_set(g_base_url.c_str());
  out_printf(
      "<?xml version=\"1.0\" encoding=\"%h\"?>\n<rss version=\"2.0\">\n<channel>\n<title>%h - %h</title>\n"
      "<link>%h/timeline</link>\n<description>%h</description>\n<language>%h</language>\n"
      "<pubDate>%h</pubDate>\n",
      feed_encoding(), g_project_name, title, g_base_url, description, cw_language(),
      http_date(clock_now()));
  if (build > 0) {
    std::string when = http_date(build);
    out_printf("<lastBuildDate>%h</lastBuildDate>\n", when);
    reply_add_header(text_printf("Last-Modified: %s\r\n", when));
  }
  out_printf("<generator>CVSWick %h</generator>\n<ttl>%d</ttl>\n", CW_VERSION, config_get_int("rss_ttl", 60));
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  // The leading bits give the length: 110 for two bytes, 1110 for three, 11110 for four. A
  // continuation byte (0x80 to 0xBF) matches none of them and gives 0.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || len > n) return 0;
  for (std::size_t k = 1; k < len; ++k)
    if ((p[k] & 0xc0) != 0x80) return 0;
  // 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form.
  if (len == 2 && c < 0xc2) return 0;                        // overlong
  if (len == 3 && c == 0xe0 && p[1] < 0xa0) return 0;        // overlong
  // 0xED followed by 0xA0 or more would be U+D800 to U+DFFF, the surrogates of UTF-16.
  if (len == 3 && c == 0xed && p[1] >= 0xa0) return 0;       // surrogate
  // Refuses four-byte forms of values below U+10000 (0xF0 with a second byte under 0x90) and
  // values above U+10FFFF (0xF4 with 0x90 or more, or a larger first byte).
  if (len == 4 && (c > 0xf4 || (c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] >= 0x90))) return 0;
  return len;
}

// Keeps the document well-formed whatever the stored texts hold: control
// characters other than tab and line ends are dropped, and in a UTF-8
// document a byte that is not part of a valid sequence, and each of the
// non-characters U+FFFE and U+FFFF, becomes U+FFFD.
std::string xml_clean(const std::string& in, bool utf8) {
  std::string out;
  out.reserve(in.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    // In another encoding the bytes from 0x80 up cannot be judged here and pass unchanged.
    if (c < 0x80 || !utf8) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence(p + i, n - i);
    // Only one byte is skipped, so reading finds its place again: 0xE2 0x82 "A" gives two
    // replacement characters and then the "A", which a skip of three would swallow.
    if (len == 0) {
      out += "\xef\xbf\xbd";
      ++i;
    } else if (len == 3 && c == 0xef && p[i + 1] == 0xbf && p[i + 2] >= 0xbe) {
      // U+FFFE and U+FFFF are no characters of XML.
      out += "\xef\xbf\xbd";
      i += 3;
    } else {
      out.append(in, i, len);
      i += len;
    }
  }
  return out;
}

void channel_end() {
  out_printf("</channel>\n</rss>\n");
  link_prefix_set(nullptr);
  std::string enc = feed_encoding();
  // The whole body is taken back and cleaned at once, so this must follow the last output of the
  // feed; the code that writes items need not clean its texts.
  std::string body = reply_take_body();
  body = xml_clean(body, strcasecmp(enc.c_str(), "UTF-8") == 0 || strcasecmp(enc.c_str(), "UTF8") == 0);
  reply_append(body.data(), body.size());
}

std::string ticket_title(const std::string& tn) {
  return db_short_value("", "SELECT title FROM ticket WHERE tn=%d", std::atoi(tn.c_str()));
}

bool is_ticket_attachment(const timeline_event& ev) {
  return ev.type == 7 && !ev.aux1.empty() && std::isdigit(static_cast<unsigned char>(ev.aux1[0]));
}

struct feed_item {
  std::string link;   // relative to the base URL; "" for none
  std::string intro;  // HTML
  std::string body;   // markup
};

// The link, introduction and body of one event at the given level.
feed_item item_parts(const timeline_event& ev, const timeline_item& it, int level) {
  feed_item f;
  bool ticket_attachment = is_ticket_attachment(ev);
  switch (ev.type) {
    case 1:
    case 8:
      // The check-in page needs capability r.
      if (g_user.has('r')) f.link = text_printf("chngview?cn=%.20s", ev.ref);
      if (ev.type == 1 && level > 4) f.body = ev.text;
      if (ev.type == 8) f.intro = html_escape(ev.text);
      break;
    case 2:
      f.link = text_printf("tktview?tn=%.20s", ev.ref);
      f.intro = text_printf(_("Created #%.20h <i>%h</i>:"), ev.ref, ev.text);
      if (level > 8) f.body = ev.aux2;
      break;
    case 3:
    case 4:
    case 6:
      f.link = text_printf("tktview?tn=%.20s", ev.ref);
      if (it.is_remarks) {
        std::string title = ticket_title(ev.ref);
        f.intro = text_printf(it.intro == "added" ? _("Added to #%h <i>%h</i>:") : _("Appended to #%h <i>%h</i>:"),
                              ev.ref, title);
        if (level > 8) f.body = it.remarks;
      } else if (level > 4) {
        f.intro = html_escape(ticket_title(ev.ref));
      }
      break;
    case 5:
      if (g_user.has('j')) f.link = text_printf("wiki?p=%.300t", ev.ref);
      break;
    case 7:
      if (ticket_attachment) {
        if (g_user.has('r')) f.link = text_printf("tktview?tn=%.20t", ev.aux1);
        f.intro = text_printf(
            _("Attachment to ticket <a href=\"%h/tktview?tn=%.20t\">#%.20h</a>: %h bytes "
              "<a href=\"%h/attach_get/%T/%T\">%h</a>"),
            g_base_url, ev.aux1, ev.aux1, ev.aux2, g_base_url, ev.text, ev.ref, ev.ref);
      } else {
        if (g_user.has('j')) f.link = text_printf("wiki?p=%.300t", ev.aux1);
        f.intro = text_printf(
            _("Attachment to <a href=\"%h/wiki?p=%.300t\">%.300h</a>: %h bytes "
              "<a href=\"%h/attach_get/%T/%T\">%h</a>"),
            g_base_url, ev.aux1, ev.aux1, ev.aux2, g_base_url, ev.text, ev.ref, ev.ref);
      }
      if (level > 8)
        f.body = db_short_value("", "SELECT description FROM attachment WHERE atn=%d", std::atoi(ev.text.c_str()));
      break;
    default:
      break;
  }
  // Levels 0-4 carry the titles only.
  if (level <= 4) f.intro.clear(), f.body.clear();
  return f;
}

// What the event is about, for its title: the check-in's message, the
// inspection's result or the ticket's title, on one line and shortened.
std::string item_subject(const timeline_event& ev) {
  std::string s;
  switch (ev.type) {
    case 1:
    case 2:
    case 8: s = ev.text; break;
    case 3:
    case 4:
    case 6: s = ticket_title(ev.ref); break;
    case 7:
      if (is_ticket_attachment(ev)) s = ticket_title(ev.aux1);
      break;
    default: break;
  }
  bool cut = abbreviate_text(s, 60, 100);
  std::string line;
  for (char c : s) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (cut && !line.empty()) line += " [...]";
  return line;
}

// The item's title: the event's own text with its subject.  Where the
// text ends in a colon (check-ins, milestones, new tickets, inspections,
// ticket attachments) the subject follows it; after a ticket change it
// follows in quotes.
std::string item_title(const timeline_event& ev, const timeline_item& it) {
  std::string subject = item_subject(ev);
  if (subject.empty()) return it.prefix;
  if (ev.type == 3 || ev.type == 4 || ev.type == 6) return text_printf(_("%s \"%s\""), it.prefix, subject);
  return it.prefix + subject;
}

void write_item(const timeline_event& ev, const timeline_item& it, int level) {
  feed_item f = item_parts(ev, it, level);
  out_printf("<item>\n");
  if (!f.link.empty()) {
    out_printf("<link>%h/%h</link>\n", g_base_url, f.link);
    // The permalink of this very item: several events (a ticket's changes,
    // a check-in's inspections) share one page, told apart by the fragment.
    std::string fragment = ev.type == 1 ? std::string() : text_printf("#e%lld-%d", static_cast<long long>(ev.time), ev.type);
    out_printf("<guid isPermaLink=\"true\">%h/%h%h</guid>\n", g_base_url, f.link, fragment);
  }
  out_printf("<title>%h %h</title>\n<description>", item_title(ev, it), it.suffix);
  if (!f.intro.empty()) {
    std::string intro = f.intro;
    bool cut = level <= 8 && abbreviate_text(intro, 100, 300);
    out_printf(cut ? "%h [...]" : "%h", intro);
    out_printf("%h", "<br>");
  }
  if (!f.body.empty()) {
    std::string body = f.body;
    bool cut = level <= 8 && abbreviate_text(body, 100, 300);
    out_printf(cut ? "%h [...]" : "%h", render_markup_to_text(body.c_str()));
  }
  if (level > 4 && f.intro.empty() && f.body.empty()) out_printf("%h %h", it.prefix, it.suffix);
  out_printf("</description>\n<pubDate>%h</pubDate>\n</item>\n", http_date(ev.time));
}

}  // namespace

void page_timeline_rss() {
  int level = config_get_int("rss_detail_level", 5);
  const char* rss = form_param("rss");
  if (rss && *rss) {
    long long v = std::atoll(rss);
    if (v >= 0 && v < level) level = static_cast<int>(v);
  }

  timeline_options o = timeline_stored_default();
  long long d = timeline_day_count(form_param("d"));
  if (d > 0) o.days = d;
  if (o.c != 0) o.prefix = timeline_prefix_cut(form_param("px"));
  timeline_apply_rights(&o);
  timeline_set_range(&o, form_param("e"), clock_now());

  std::string sql = timeline_query(o, true);
  db_result rows;
  if (!sql.empty()) rows = db_query_sql(sql);
  if (rows.rows() == 0) {
    channel_header(_("Timeline"), _("Changes"), 0);
    channel_end();
    return;
  }
  time_t newest = static_cast<time_t>(std::atoll(rows.at(0, 0).c_str()));
  reply_check_not_modified(newest);
  channel_header(_("Timeline"), _("Changes"), newest);
  std::size_t i = 0;
  while (i < rows.rows()) {
    timeline_event ev = timeline_event_at(rows, i);
    // Releases come with m off only to divide the page's timeline.
    if (ev.type == 1 && timeline_is_milestone(ev) && !o.m) {
      ++i;
      continue;
    }
    timeline_item it = timeline_describe(rows, &i, false, true);
    write_item(ev, it, level);
  }
  channel_end();
}

void page_index_rss() {
  channel_header(_("Unauthorized"), _("No content available"), 0);
  channel_end();
}
