// The ticket model: the one table of a ticket's fields and the operations
// on tickets that the pages, the notification and the JSON API share.
// Nothing here reads the request, writes the reply, redirects or ends the
// process on its own account (a failing statement still ends the request
// through the database layer).  Adding a field is a row of ticket_fields
// and the schema step that adds its column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// How a field's text is cleaned before it is stored.
enum class ticket_kind : unsigned char {
  line,    // one line: leading and trailing white space removed
  number,  // the first run of digits (clean_number)
  text,    // multi-line markup (clean_text)
};

struct ticket_field {
  const char* name;    // the model's name (the API's key): the column's name
  const char* param;   // the edit form's field
  ticket_kind kind;
  char read_cap;       // the visitor needs this letter to read it
  bool login_to_read;  // and must be logged in (the contact)
  char write_cap;      // the letter that lets a visitor change it
  int extra;           // 1..5 for extraN (shown only when config extraN_name is set), else 0
};
// Every editable field, in the ticket's column order.
inline constexpr ticket_field ticket_fields[] = {
    {"type", "y", ticket_kind::line, 'r', false, 'w', 0},
    {"status", "s", ticket_kind::line, 'r', false, 'w', 0},
    {"derivedfrom", "d", ticket_kind::number, 'r', false, 'w', 0},
    {"version", "v", ticket_kind::line, 'r', false, 'w', 0},
    {"assignedto", "a", ticket_kind::line, 'r', false, 'w', 0},
    {"severity", "e", ticket_kind::number, 'r', false, 'w', 0},
    {"priority", "p", ticket_kind::line, 'r', false, 'w', 0},
    {"subsystem", "m", ticket_kind::line, 'r', false, 'w', 0},
    {"owner", "w", ticket_kind::line, 'r', false, 'w', 0},
    {"title", "t", ticket_kind::line, 'r', false, 'w', 0},
    {"description", "c", ticket_kind::text, 'r', false, 'w', 0},
    {"remarks", "r", ticket_kind::text, 'r', false, 'w', 0},
    {"contact", "n", ticket_kind::line, 'w', true, 'w', 0},
    {"extra1", "x1", ticket_kind::line, 'r', false, 'w', 1},
    {"extra2", "x2", ticket_kind::line, 'r', false, 'w', 2},
    {"extra3", "x3", ticket_kind::line, 'r', false, 'w', 3},
    {"extra4", "x4", ticket_kind::line, 'r', false, 'w', 4},
    {"extra5", "x5", ticket_kind::line, 'r', false, 'w', 5},
};
inline constexpr std::size_t ticket_field_count = sizeof ticket_fields / sizeof ticket_fields[0];
// The index of a field by name, or -1.
int ticket_field_index(const std::string& name);
// Whether the field is in use (an extra field needs its name set).
bool ticket_field_enabled(const ticket_field& f);
// Whether the current visitor may read / change the field.
bool ticket_field_readable(const ticket_field& f);
bool ticket_field_writable(const ticket_field& f);
// The value as it is stored for a field of that kind.
std::string ticket_clean(const ticket_field& f, const std::string& raw);

// One ticket: its number, times and the stored values of ticket_fields
// (by index; an extra field not in use keeps what it holds).
struct ticket_row {
  int tn = 0;
  long long origtime = 0;
  long long changetime = 0;
  std::vector<std::string> values;
  const std::string& value(const char* name) const;
};
std::optional<ticket_row> ticket_read(int tn);

// One change record of a ticket.
struct ticket_change {
  long long id = 0;  // the tktchng ROWID
  std::string user;
  long long when = 0;
  std::string field, old_value, new_value;
};
std::vector<ticket_change> ticket_history(int tn);

// The ROWIDs of the first and last change records a write made (0, 0 when
// it changed nothing).
struct ticket_write_result {
  long long first = 0, last = 0;
};
// Writes the fields whose new value differs from the old one, with one
// change record each by user at now, and the change time.  Inside the
// caller's transaction (BEGIN IMMEDIATE, the old values read in it).
ticket_write_result ticket_apply(int tn, const std::vector<std::string>& old_values,
                                 const std::vector<std::string>& new_values, const std::string& user, long long now);

// Appends a remark as the remark page does (a dated heading by user, a
// rule between remarks); one transaction.  The change record's ROWID, or
// none when there is no such ticket.
std::optional<long long> ticket_append_remark(int tn, const std::string& text, const std::string& user, long long now);

// The values of a new ticket (cleaned); creates it in one transaction with
// the project's initial state, owner user, and returns its number.
struct ticket_new_values {
  std::string title, type, version, description, contact, assignee, subsystem, severity, priority, derived;
  std::string extra[5];
};
int ticket_create(const ticket_new_values& t, const std::string& user, long long now);
