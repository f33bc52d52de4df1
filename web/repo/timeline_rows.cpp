// Turning timeline rows into events: texts, icons and the merging rules.
#include "repo/timeline_rows.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "content/markup.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/date_text.h"

namespace {

// The empty test is needed because strchr also finds the terminating zero: without it an empty
// status would match any letter list.
bool starts_with_any(const std::string& s, const char* letters) {
  return !s.empty() && std::strchr(letters, s[0]) != nullptr;
}

// Only the first byte changes. The cast keeps toupper defined for bytes above 127, such as the
// start of a UTF-8 status name.
std::string upper_first(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// The feed gets the bare name, limited to 30; the page gets a whole link, since a cut could break
// its HTML. The attachment forms have no leading space.
std::string by_user(const std::string& user, bool feed, bool attachment) {
  if (feed) return text_printf(attachment ? _("(by %.30s)") : _(" (By %.30s)"), user);
  return text_printf(attachment ? _("(By %s)") : _(" (By %s)"), user_link_html(user.c_str()));
}

std::string wiki_prefix(const std::string& name) {
  // A page name is normally short; an extremely long one keeps its link
  // but shows only its beginning.
  if (name.size() <= 300) return text_printf(_("Wiki page {wiki:%s} "), name);
  // The full name stays as the link target and the first 100 bytes become its label, so a 301-byte
  // name still leads to its page.
  return text_printf(_("Wiki page {wiki:%s %.100s...} "), name, name);
}

// The user is not compared: rows merged this way appear under the user of the status row.
bool same_ticket_time(const timeline_event& a, const timeline_event& b) {
  return a.time == b.time && a.ref == b.ref;
}

}  // namespace

// The indexes follow the column order of timeline_query. Text that is not a number reads as 0, and
// a type of 0 ends in the default case of timeline_describe.
timeline_event timeline_event_at(const db_result& r, std::size_t i) {
  timeline_event ev;
  ev.time = static_cast<time_t>(std::atoll(r.at(i, 0).c_str()));
  ev.type = std::atoi(r.at(i, 1).c_str());
  ev.user = r.at(i, 2);
  ev.aux1 = r.at(i, 3);
  ev.aux2 = r.at(i, 4);
  ev.ref = r.at(i, 5);
  ev.text = r.at(i, 6);
  return ev;
}

bool timeline_is_milestone(const timeline_event& ev) {
  return !ev.aux1.empty() && ev.aux1 != "0";
}

const char* timeline_status_icon(const std::string& status) {
  // A status that matches neither list falls through to the first-letter tests, so English names
  // keep their icons under this language too.
  if (std::strcmp(cw_language(), "zh-cn") == 0) {
    // The Simplified-Chinese names of the statuses, compared whole.
    static const char* const open[] = {"\xe6\x96\xb0\xe5\xbb\xba",   // 新建
                                       "\xe6\xb4\xbb\xe5\x8a\xa8"};  // 活动
    static const char* const done[] = {"\xe5\xb7\xb2\xe4\xbf\xae\xe5\xa4\x8d",   // 已修复
                                       "\xe5\xb7\xb2\xe6\xb5\x8b\xe8\xaf\x95",   // 已测试
                                       "\xe5\xb7\xb2\xe5\xae\x8c\xe6\x88\x90"};  // 已完成
    for (const char* n : open)
      if (status == n) return "x";
    for (const char* n : done)
      if (status == n) return "ck";
  }
  // The letters are lower case and only the first one counts: "new" gives x, "fixed" gives ck,
  // "review" gives dia.
  if (starts_with_any(status, "na")) return "x";
  if (starts_with_any(status, "ftc")) return "ck";
  return "dia";
}

// Rows merge only while they are adjacent, so the result must keep the order of the query. *i must
// be a valid row on entry.
timeline_item timeline_describe(const db_result& r, std::size_t* i, bool day_rule, bool feed) {
  timeline_event ev = timeline_event_at(r, *i);
  // From here *i is the next unread row. Advancing first means a caller's loop moves on even for
  // an unknown type.
  ++*i;
  const std::size_t n = r.rows();
  timeline_item it;
  switch (ev.type) {
    case 1:
      if (timeline_is_milestone(ev)) {
        it.icon = "box";
        it.prefix = text_printf(_("Milestone [%.20s]: "), ev.ref);
      } else {
        it.icon = "dot";
        if (!ev.aux2.empty()) {
          it.prefix = text_printf(_("Check-in [%.20s] on branch %.50s: "), ev.ref, ev.aux2);
          it.on_branch = true;
        } else {
          it.prefix = text_printf(_("Check-in [%.20s]: "), ev.ref);
        }
        it.suffix = by_user(ev.user, feed, false);
      }
      it.body = ev.text;
      it.has_body = it.body_is_markup = true;
      break;
    case 2:
      it.icon = ev.aux1 == "code" ? "x" : "ptr1";
      it.prefix = text_printf(_("Create ticket #%.20s: "), ev.ref);
      it.body = ev.text;
      it.has_body = true;
      it.suffix = by_user(ev.user, feed, false);
      break;
    case 3: {
      it.icon = timeline_status_icon(ev.aux2);
      it.prefix = text_printf(_("%.30s ticket #%.20s, was %.20s."), upper_first(ev.aux2), ev.ref, ev.aux1);
      // At most one assignment row is taken, and only directly after the status row. It has to be
      // tried before the type 6 loop, which stops at any other type.
      if (*i < n) {
        timeline_event next = timeline_event_at(r, *i);
        if (next.type == 4 && same_ticket_time(ev, next)) {
          ++*i;
          if (next.aux1.empty())
            it.prefix += text_printf(_(" Assign to %.50s."), next.aux2);
          else if (next.aux2.empty())
            it.prefix += text_printf(_(" Unassign from %.50s."), next.aux1);
          else
            it.prefix += text_printf(_(" Reassign from %.50s to %.50s"), next.aux1, next.aux2);
        }
      }
      bool others = false;
      while (*i < n) {
        timeline_event next = timeline_event_at(r, *i);
        if (next.type != 6 || !same_ticket_time(ev, next)) break;
        // In the feed a remarks change is never absorbed: what was added
        // or appended shows as an item of its own.
        if (feed && next.text == "remarks") break;
        ++*i;
        others = true;
      }
      if (others) it.prefix += _(" Plus other changes.");
      it.suffix = by_user(ev.user, feed, false);
      break;
    }
    case 4:
      it.icon = "arrow";
      // An empty aux1 means there was no earlier assignee, an empty aux2 that there is none now.
      if (ev.aux1.empty())
        it.prefix = text_printf(_("Assign ticket #%.20s to %.50s."), ev.ref, ev.aux2);
      else if (ev.aux2.empty())
        it.prefix = text_printf(_("Unassign ticket #%.20s from %.50s."), ev.ref, ev.aux1);
      else
        it.prefix = text_printf(_("Reassign ticket #%.20s from %.50s to %.50s"), ev.ref, ev.aux1, ev.aux2);
      it.suffix = by_user(ev.user, feed, false);
      break;
    case 5: {
      it.icon = "star";
      int count = 1;
      time_t last = ev.time;
      while (*i < n) {
        timeline_event next = timeline_event_at(r, *i);
        if (next.type != 5 || next.ref != ev.ref || next.user != ev.user) break;
        // Each row is compared with the one merged before it; as every step stays within the day,
        // so does the whole run.
        if (day_rule && !same_local_day(next.time, last)) break;
        last = next.time;
        ++*i;
        ++count;
      }
      it.prefix = feed ? text_printf(_("Wiki page %.300s "), ev.ref) : wiki_prefix(ev.ref);
      std::string who = feed ? text_printf("%.30s", ev.user) : user_link_html(ev.user.c_str());
      it.suffix = count == 1 ? text_printf(_("edited by %s"), who) : text_printf(_("edited %d times by %s"), count, who);
      break;
    }
    case 6: {
      it.icon = "arrow";
      if (feed && ev.text == "remarks") {
        // A change of the remarks stands alone: what was added shows.
        it.is_remarks = true;
        it.prefix = text_printf(_("Changes to ticket #%.20s"), ev.ref);
        it.suffix = by_user(ev.user, feed, false);
        const std::string& before = ev.aux1;
        const std::string& after = ev.aux2;
        if (before.empty()) {
          // The old text must be an unchanged beginning and more than 5 bytes must follow. With 3
          // bytes before, 9 after counts as appended and 8 does not.
          it.remarks = after;
        } else if (after.size() > before.size() + 5 && after.compare(0, before.size(), before) == 0) {
          it.remarks = after.substr(before.size());
        } else {
          // A rewritten, shortened or barely extended text shows only the title and user. The
          // intro below depends on this flag, so it is set last.
          it.is_remarks = false;
        }
        if (it.is_remarks) it.intro = before.empty() ? "added" : "appended";
        // Leaving here skips the merge loop, so a remarks change absorbs no other row.
        break;
      }
      int count = 1;
      // counted is the time of the last change counted, last that of the last row merged for the
      // day rule.
      time_t counted = ev.time, last = ev.time;
      while (*i < n) {
        timeline_event next = timeline_event_at(r, *i);
        if (next.type != 6 || next.ref != ev.ref || next.user != ev.user) break;
        if (feed && next.text == "remarks") break;
        if (day_rule && !same_local_day(next.time, last)) break;
        last = next.time;
        ++*i;
        // Rows of the same second count as one change: times 500, 500, 480 give 2.
        if (next.time != counted) {
          ++count;
          counted = next.time;
        }
      }
      it.prefix = count == 1 ? text_printf(_("Changes to ticket #%.20s"), ev.ref)
                             : text_printf(_("%d changes to ticket #%.20s"), count, ev.ref);
      it.suffix = by_user(ev.user, feed, false);
      break;
    }
    case 7: {
      it.icon = "arrow";
      // The first byte of the owner decides: a digit means a ticket number, anything else is shown
      // as a name.
      bool ticket = !ev.aux1.empty() && std::isdigit(static_cast<unsigned char>(ev.aux1[0]));
      if (ticket)
        it.prefix = text_printf(_("Attachment to ticket #%.20s: "), ev.aux1);
      else if (feed)
        it.prefix = text_printf(_("Attachment to %.300s: %s bytes %s"), ev.aux1, ev.aux2, ev.ref);
      else
        it.prefix = text_printf(_("Attachment to {wiki:%.100s}: "), ev.aux1);
      it.suffix = by_user(ev.user, feed, true);
      break;
    }
    case 8:
      it.icon = "dot";
      if (!ev.aux2.empty()) {
        it.prefix = text_printf(_("Inspection of [%.20s] on branch %.50s: "), ev.ref, ev.aux2);
        it.on_branch = true;
      } else {
        it.prefix = text_printf(_("Inspection of [%.20s]: "), ev.ref);
      }
      it.body = ev.text;
      // body_is_markup stays false, unlike for check-ins, so the result is not marked as markup.
      it.has_body = true;
      it.suffix = by_user(ev.user, feed, false);
      break;
    // An unknown type returns an empty item, with its row already consumed.
    default:
      break;
  }
  return it;
}
