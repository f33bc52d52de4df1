// The ticket model (see ticket_model.h).
#include "content/ticket_model.h"

#include <cctype>
#include <cstring>

#include "content/ticket.h"
#include "content/ticket_internal.h"
#include "frame/auth.h"
#include "frame/db.h"
#include "frame/format.h"

// A linear search by exact name. Callers must test for -1 before using the result as an index, as
// ticket_row::value does.
int ticket_field_index(const std::string& name) {
  for (std::size_t i = 0; i < ticket_field_count; ++i)
    if (name == ticket_fields[i].name) return static_cast<int>(i);
  return -1;
}

bool ticket_field_enabled(const ticket_field& f) { return f.extra == 0 || !ticket_detail::extra_name(f.extra).empty(); }

// Both conditions must hold. For contact this means the 'w' letter and a visitor who is logged in,
// so an anonymous visitor granted 'w' still can't read it.
bool ticket_field_readable(const ticket_field& f) {
  return g_user.has(f.read_cap) && (!f.login_to_read || !g_user.anonymous);
}

bool ticket_field_writable(const ticket_field& f) { return g_user.has(f.write_cap); }

std::string ticket_clean(const ticket_field& f, const std::string& raw) {
  switch (f.kind) {
    case ticket_kind::text: return clean_text(raw);
    case ticket_kind::number: return clean_number(raw);
    case ticket_kind::line: break;
  }
  return clean_line(raw);
}

// An unknown name, or a row with fewer values than fields, gives the shared empty string, which is
// static so that the reference stays valid. Otherwise the reference points into values and lasts
// only as long as that vector is unchanged.
const std::string& ticket_row::value(const char* name) const {
  static const std::string none;
  int i = ticket_field_index(name);
  return i < 0 || static_cast<std::size_t>(i) >= values.size() ? none : values[static_cast<std::size_t>(i)];
}

std::optional<ticket_row> ticket_read(int tn) {
  // The two times come first, which is why field i is read from column i + 2 below: title has
  // index 9 and is column 11. The column names come from ticket_fields, so the order of values
  // follows that table.
  std::string cols = "origtime, changetime";
  for (std::size_t i = 0; i < ticket_field_count; ++i) {
    cols += ", ";
    cols += ticket_fields[i].name;
  }
  db_result r = db_query_sql(db_printf("SELECT %s FROM ticket WHERE tn=%d", cols, tn));
  if (r.rows() == 0) return std::nullopt;
  ticket_row t;
  t.tn = tn;
  t.origtime = ticket_detail::ll_of(r.at(0, 0));
  t.changetime = ticket_detail::ll_of(r.at(0, 1));
  for (std::size_t i = 0; i < ticket_field_count; ++i) t.values.push_back(r.at(0, static_cast<int>(i) + 2));
  return t;
}

std::vector<ticket_change> ticket_history(int tn) {
  db_result r = db_query("SELECT ROWID, user, chngtime, fieldid, oldval, newval FROM tktchng WHERE tn=%d "
                         "ORDER BY chngtime, ROWID",
                         tn);
  std::vector<ticket_change> out;
  for (std::size_t k = 0; k < r.rows(); ++k) {
    int row = static_cast<int>(k);
    out.push_back({ticket_detail::ll_of(r.at(row, 0)), r.at(row, 1), ticket_detail::ll_of(r.at(row, 2)), r.at(row, 3),
                   r.at(row, 4), r.at(row, 5)});
  }
  return out;
}

// The caller's user and now go into each record unchanged. Because the records of one write share
// them, page_tktundo can find and reverse the write as a single edit.
ticket_write_result ticket_apply(int tn, const std::vector<std::string>& old_values,
                                 const std::vector<std::string>& new_values, const std::string& user, long long now) {
  ticket_write_result w;
  // Stops at the shorter vector, so fields missing from either one are left alone.
  for (std::size_t i = 0; i < ticket_field_count && i < old_values.size() && i < new_values.size(); ++i) {
    if (!ticket_field_enabled(ticket_fields[i]) || new_values[i] == old_values[i]) continue;
    db_execute("UPDATE ticket SET %s='%q' WHERE tn=%d", ticket_fields[i].name, new_values[i], tn);
    db_execute("INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES(%d,'%q',%lld,'%q','%q','%q')", tn,
               user, now, ticket_fields[i].name, old_values[i], new_values[i]);
    w.last = db_last_insert_rowid();
    // ROWID 0 means "not set yet", so first keeps the first record while last moves on with each
    // further one.
    if (!w.first) w.first = w.last;
  }
  // Without a change record the change time and the revision stay as they were, so saving an
  // unchanged form doesn't make other open forms stale.
  if (w.last) {
    db_execute("UPDATE ticket SET changetime=%lld WHERE tn=%d", now, tn);
    ticket_detail::ticket_revision_bump(tn);  // an edit form shown before knows it is stale
  }
  return w;
}

std::optional<long long> ticket_append_remark(int tn, const std::string& text, const std::string& user, long long now) {
  // Opens its own transaction, so it must not be called inside another one. Taking the write lock
  // before the read keeps two simultaneous remarks from overwriting each other.
  db_begin_immediate();
  std::string stored;
  if (!db_short_query(&stored, "SELECT remarks FROM ticket WHERE tn=%d", tn)) {
    db_rollback();
    return std::nullopt;
  }
  // The cleaned text serves both as the recorded old value and as the start of the new one. The
  // new value therefore begins with the old, which lets the history show just the appended part.
  std::string old = clean_text(stored);
  std::string stamp = time_text("%Y-%b-%d %H:%M:%S", now, false);
  // Two leading white space characters mark text whose layout matters, so it starts after a blank
  // line instead of a {linebreak}. The casts are needed because isspace is undefined for negative
  // char values.
  bool verbatim = text.size() >= 2 && std::isspace(static_cast<unsigned char>(text[0])) &&
                  std::isspace(static_cast<unsigned char>(text[1]));
  std::string addition = text_printf("%s_%s by %s:_%s%s", old.empty() ? "" : "\n\n----\n", stamp, user,
                                     verbatim ? "\n\n" : " {linebreak}\n", text);
  std::string remarks = old + addition;
  db_execute("UPDATE ticket SET remarks='%q', changetime=%lld WHERE tn=%d", remarks, now, tn);
  db_execute("INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) "
             "VALUES(%d,'%q',%lld,'remarks','%q','%q')",
             tn, user, now, old, remarks);
  long long id = db_last_insert_rowid();
  ticket_detail::ticket_revision_bump(tn);
  db_commit();
  return id;
}

namespace {
// A number column for SQL: NULL for "", else the digits as they are.
std::string sql_number(const std::string& digits) {
  return digits.empty() ? std::string("NULL") : db_printf("%Q", digits);
}
// %Q adds the quotes itself, so the INSERT below has a bare %s for these columns; '%s' there would
// quote the value twice and turn NULL into a text.
std::string sql_text_or_null(const std::string& v) { return v.empty() ? std::string("NULL") : db_printf("%Q", v); }
}  // namespace

int ticket_create(const ticket_new_values& t, const std::string& user, long long now) {
  db_begin_immediate();
  // An empty table gives 0 + 1 = 1. The number is taken under the write lock, so two tickets
  // entered at once can't get the same one.
  int tn = ticket_detail::int_of(db_short_value("1", "SELECT coalesce(max(tn),0)+1 FROM ticket"));
  db_execute(
      "INSERT INTO ticket(tn,type,status,origtime,changetime,derivedfrom,version,assignedto,"
      "severity,priority,subsystem,owner,title,description,remarks,contact,"
      "extra1,extra2,extra3,extra4,extra5) "
      "VALUES(%d,'%q','%q',%lld,%lld,%s,'%q','%q',%s,'%q','%q','%q','%q','%q','','%q',%s,%s,%s,%s,%s)",
      tn, t.type, config_get("initial_state", "new"), now, now, sql_number(t.derived), t.version, t.assignee,
      sql_number(t.severity), t.priority, t.subsystem, user, t.title, t.description, t.contact,
      sql_text_or_null(t.extra[0]), sql_text_or_null(t.extra[1]), sql_text_or_null(t.extra[2]),
      sql_text_or_null(t.extra[3]), sql_text_or_null(t.extra[4]));
  // No change record is written for a new ticket; the history page takes its "Created" entry from
  // origtime and owner instead.
  ticket_detail::ticket_revision_bump(tn);
  db_commit();
  return tn;
}
