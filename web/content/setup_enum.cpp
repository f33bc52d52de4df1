// Enumerations (ticket types, states, subsystems, the allowed values of
// the user-defined fields), the user-defined fields and the new-ticket
// defaults.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "content/setup.h"
#include "content/setup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"

namespace {

// A fixed ASCII set instead of isspace: the result doesn't depend on the locale, and bytes of
// multi-byte UTF-8 characters, which may be negative as char, never match.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// A subset of is_white. Form feed and vertical tab count as blanks but don't end an entry.
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The first `max` characters of a UTF-8 text (never cutting a character).
std::string cut_chars(const std::string& s, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx, so only the first byte of a character is counted.
    // For "éa" (C3 A9 61) with max 1, C3 raises chars to 1, A9 is passed over, and at 61 the limit
    // is met, so the first two bytes are returned.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == max) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

// Counts as cut_chars does, so "é" is 1 although it takes two bytes. enum_format pads by this
// count; byte lengths would shift its columns.
std::size_t char_count(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string rtrim(std::string s) {
  while (!s.empty() && is_white(s.back())) s.pop_back();
  return s;
}

}  // namespace

// Works through the text with one index i and never fails: blank lines vanish and repeated tokens
// are kept as separate entries. "new  New ticket (#fff)", then "fixed" on the next line, gives
// {new, New ticket, #fff} and {fixed, fixed, no colour}.
std::vector<enum_entry> enum_parse_text(const std::string& text) {
  std::vector<enum_entry> out;
  std::size_t i = 0, n = text.size();
  while (i < n && is_white(text[i])) ++i;
  // At the top of each round text[i] is not white, because the skips before the loop and at its
  // end see to that. So each round consumes at least one character and no token is empty.
  while (i < n) {
    enum_entry e;
    std::size_t b = i;
    while (i < n && !is_white(text[i])) ++i;
    // i is already past the whole word, so what exceeds 49 characters is dropped and doesn't slip
    // into the description.
    e.name = cut_chars(text.substr(b, i - b), 49);
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Only blanks and tabs were skipped above, so a line end is still visible here. Skipping all
    // white space would take the next line's token as this one's description.
    if (i >= n || is_line_end(text[i])) {
      e.value = e.name;
    } else {
      // The rest of the line, each run of white space as one blank.
      std::string d;
      while (i < n && !is_line_end(text[i])) {
        if (is_white(text[i])) {
          d += ' ';
          while (i < n && !is_line_end(text[i]) && is_white(text[i])) ++i;
        } else {
          d += text[i++];
        }
      }
      // The cut comes before the search for a colour, so a closing parenthesis beyond 199
      // characters is not seen and the line then has no colour.
      d = cut_chars(d, 199);
      std::string t = rtrim(d);
      std::size_t open = t.rfind('(');
      // The last '(' counts, so "Bug (old) (red)" gives the description "Bug (old)" and the colour
      // "red". At least two characters must stand before it: a description that is just "(red)"
      // has open = 0 and stays a description. As t ends in ')', open is at most size - 2 and the
      // length computed below can't go negative.
      if (!t.empty() && t.back() == ')' && open != std::string::npos && open >= 2) {
        e.color = t.substr(open + 1, t.size() - open - 2);
        d = t.substr(0, open);
      }
      e.value = rtrim(d);
    }
    out.push_back(e);
    while (i < n && is_white(text[i])) ++i;
  }
  return out;
}

int enum_parse(const char* kind, const char* text) {
  // A null text counts as an empty list, which leaves the kind without rows.
  std::vector<enum_entry> entries = enum_parse_text(text ? text : "");
  // Between this delete and the last insert the list is incomplete, which is why the callers open
  // a transaction first.
  db_execute("DELETE FROM enums WHERE type='%q'", kind);
  int idx = 0;
  // idx starts at 1 and follows the order of the lines; enum_format and the choices on the
  // new-ticket page sort by it.
  for (const enum_entry& e : entries)
    db_execute("INSERT INTO enums(type,idx,name,value,color) VALUES('%q',%d,'%q','%q','%q')", kind, ++idx, e.name,
               e.value, e.color);
  struct dflt_key {
    const char* kind;
    const char* key;
    const char* dflt;
  };
  for (const dflt_key& k : {dflt_key{"status", "initial_state", "new"}, dflt_key{"type", "dflt_tkt_type", "code"}}) {
    // With no entries there is no first token to fall back on, so the setting keeps its value.
    if (std::strcmp(kind, k.kind) != 0 || entries.empty()) continue;
    // The default stands in for a key that isn't set. If initial_state was never stored and the
    // new list is "open, closed", current is "new", no entry matches, and "open" is stored.
    std::string current = config_get(k.key, k.dflt);
    bool known = false;
    for (const enum_entry& e : entries) known = known || e.name == current;
    if (!known) {
      db_execute("REPLACE INTO config(name,value) VALUES('%q','%q')", k.key, entries[0].name);
      // The row was written directly and not through setup_write, so the cache must be emptied
      // here for later config_get calls to see it.
      config_drop_cache();
    }
  }
  return idx;
}

// Takes two passes: the first fills in empty columns and finds the widest name and description,
// the second writes the padded lines. A kind without rows gives an empty text.
std::string enum_format(const char* kind) {
  db_result r = db_query("SELECT name, value, color FROM enums WHERE type='%q' ORDER BY idx", kind);
  std::vector<enum_entry> rows;
  std::size_t wname = 0, wvalue = 0;
  for (std::size_t k = 0; k < r.rows(); ++k) {
    enum_entry e{r.at(k, 0), r.at(k, 1), r.at(k, 2)};
    // Without a placeholder the line would start with blanks, and enum_parse_text would read the
    // description's first word as the token.
    if (e.name.empty()) e.name = "?";
    // The same rule as in enum_parse_text, where a token alone is its own description.
    if (e.value.empty()) e.value = e.name;
    wname = std::max(wname, char_count(e.name));
    wvalue = std::max({wvalue, char_count(e.value), char_count(e.name)});
    rows.push_back(e);
  }
  std::string out;
  for (const enum_entry& e : rows) {
    out += e.name;
    // wname is the maximum over all rows, so the difference is never negative. With "new" and
    // "fixed" wname is 5: "new" gets 2 blanks, "fixed" none, and after 4 more both descriptions
    // start at column 9, counted from 0.
    out.append(wname - char_count(e.name), ' ');
    out += "    ";
    out += e.value;
    // The description is padded only when a colour follows, so lines without one have no trailing
    // blanks. The parser drops the padding again when the text is posted back.
    if (!e.color.empty()) {
      out.append(wvalue - char_count(e.value), ' ');
      out += "   (" + e.color + ")";
    }
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------- setup_enum

void page_setup_enum() {
  std::string kind = form_param("e", "subsys");
  struct kind_def {
    const char* kind;
    const char* title;
    const char* help;
    int rows;
    const char* text;
  };
  // The table is static, so N_ only marks the texts for translation; _() looks them up when they
  // are printed. rows is the height of the text area.
  static const kind_def kinds[] = {
      {"subsys", N_("Configure Subsystem Names"), "CvswickAdminSubsystem", 20,
       N_("<p>List the subsystems of the project, one per line: a short name, then a description. "
          "A ticket can name the subsystem it concerns.</p>\n")},
      {"type", N_("Configure Ticket Types"), "CvswickAdminTicketType", 6,
       N_("<p>List the kinds of ticket, one per line: the name stored in the ticket, then a "
          "description shown to users.</p>\n")},
      {"status", N_("Configure Ticket States"), "CvswickAdminTicketState", 10,
       N_("<p>List the states a ticket can be in, one per line, in the order of a ticket's life: "
          "the name stored in the ticket, then a description. The list must not be empty.</p>\n")},
  };
  // Only the kinds in the table can be edited here. The lists of extra1 to extra5 are kinds too,
  // but they belong to page_setup_udef.
  const kind_def* def = nullptr;
  for (const auto& k : kinds)
    if (kind == k.kind) def = &k;
  if (!def) {
    setup_menu("setup_enum", nullptr);
    page_header(_("Unknown Enumeration"));
    out_printf(_("<p>URL error:  The \"e\" query parameter specifies an unknown\nenumeration type: \"%h\".</p>\n"),
               kind);
    page_footer();
    // The request has to end here, because def is null and is used from now on.
    reply_send_and_exit();
  }
  std::string message;
  if (const char* x = form_param("x"); x && setup_may_change()) {
    // The subsystem list may be emptied; an empty list of types or states is refused.
    bool needs_entries = kind != "subsys";
    if (needs_entries && enum_parse_text(x).empty()) {
      // A ticket always has a state and a type: the list keeps its rows.
      message = _("The list must hold at least one entry; nothing was changed.");
    } else {
      // The immediate transaction takes the write lock at the start, so the delete, the inserts
      // and a changed default in config take effect together, and no other writer gets in between.
      db_begin_immediate();
      enum_parse(def->kind, x);
      db_commit();
    }
  }
  setup_menu("setup_enum", def->help);
  page_header_text(_(def->title));
  if (!message.empty()) setup_message(message);
  out_printf("%s", _(def->text));
  out_printf(_("<p id=\"l-x\">Each line holds a name (no blanks, at most 49 characters), then blanks and a description. A colour in parentheses at the end of a line, such as <tt>(#cfe8bd)</tt> or <tt>(yellow)</tt>, colours the rows of reports that ask for it.</p>\n"));
  setup_form_begin("setup_enum");
  // Sends the kind back with the form; without it a submit would fall to the default "subsys" and
  // replace the wrong list.
  out_printf("<input type=\"hidden\" name=\"e\" value=\"%h\">\n", def->kind);
  out_printf("<textarea aria-labelledby=\"l-x\" name=\"x\" cols=\"60\" rows=\"%d\">%h</textarea><br>\n", def->rows,
             setup_shown("x", enum_format(def->kind)));
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- setup_udef

void page_setup_udef() {
  const char* idx_text = form_param("idx");
  // Accepts exactly one digit from 1 to 5: "3" gives 3, while "12", "0" and "" give 0, which means
  // that no field is saved. The number becomes part of a column name below, so nothing else may
  // pass.
  int idx = idx_text && idx_text[0] >= '1' && idx_text[0] <= '5' && idx_text[1] == 0 ? idx_text[0] - '0' : 0;
  const char* n = form_param("n");
  const char* x = form_param("x");
  if (idx && n && x && setup_may_change()) {
    std::string column = "extra" + std::to_string(idx);
    // Trimmed first, so a name of blanks only counts as empty and removes the field.
    std::string name = setup_trim(n);
    db_begin_immediate();
    if (!name.empty()) {
      // An empty x removes all allowed values, which makes the field free text.
      enum_parse(column.c_str(), x);
      // %q stands inside a longer literal here: for idx 3 the key is "extra3_name".
      db_execute("REPLACE INTO config(name,value) VALUES('%q_name','%q')", column, name);
      db_execute("REPLACE INTO config(name,value) VALUES('%q_desc','%q')", column, setup_trim(form_param("d", "")));
    } else {
      // Removes the name, the description and the allowed values. None of these statements touches
      // the tickets, so values already stored in the column stay.
      db_execute("DELETE FROM config WHERE name IN ('%q_name','%q_desc')", column, column);
      db_execute("DELETE FROM enums WHERE type='%q'", column);
    }
    db_commit();
    // After the commit, so that the forms below read the new names and descriptions.
    config_drop_cache();
  }
  setup_menu("setup_udef", "CvswickAdminUserField");
  page_header(_("Configure User-Defined Fields"));
  out_printf(_("<p>Every ticket has five extra columns, <tt>extra1</tt> to <tt>extra5</tt>, that you "
               "can put to your own use. A column with a display name appears on the ticket pages "
               "under that name and can be used in reports. Give it a list of allowed values (in "
               "the format of the ticket types) to make it a choice, or leave the list empty for "
               "free text. The description is HTML shown on the new-ticket page; with an empty "
               "description the field is not offered when a ticket is created. Save an empty "
               "display name to remove a field.</p>\n"));
  // Each column has a form of its own with its idx, so a submit saves one field, and unsaved edits
  // in the other four are lost.
  for (int i = 1; i <= 5; ++i) {
    std::string column = "extra" + std::to_string(i);
    // After a refused POST, the form that was posted shows its values.
    auto shown = [&](const char* param, const std::string& stored) {
      // All five forms use the parameter names n, x and d. Without the test on idx, values posted
      // for one field would show up in every form.
      return i == idx ? setup_shown(param, stored) : stored;
    };
    out_printf("<hr>\n");
    setup_form_begin("setup_udef");
    out_printf("<input type=\"hidden\" name=\"idx\" value=\"%d\">\n", i);
    out_printf(_("<p><b>Database column \"extra%d\":</b></p>\n"), i);
    out_printf("<table>\n<tr><td align=\"right\"><label for=\"f-n%d\">%h</label></td>", i, _("Display Name:"));
    out_printf("<td><input type=\"text\" id=\"f-n%d\" name=\"n\" value=\"%h\" size=\"30\"></td></tr>\n", i,
               shown("n", config_get((column + "_name").c_str(), "")));
    out_printf("<tr><td align=\"right\" valign=\"top\"><label for=\"f-x%d\">%h</label></td>", i, _("Allowed Values:"));
    out_printf("<td><textarea id=\"f-x%d\" name=\"x\" cols=\"60\" rows=\"15\">%h</textarea></td></tr>\n", i,
               shown("x", enum_format(column.c_str())));
    out_printf("<tr><td align=\"right\" valign=\"top\"><label for=\"f-d%d\">%h</label></td>", i, _("Description:"));
    out_printf("<td><textarea id=\"f-d%d\" name=\"d\" cols=\"60\" rows=\"5\">%h</textarea></td></tr>\n</table>\n", i,
               shown("d", config_get((column + "_desc").c_str(), "")));
    out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  }
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- setup_newtkt

void page_setup_newtkt() {
  // Each value is checked separately: one that is absent or not allowed is skipped without a
  // message, and the others are still stored. setup_write also empties the cache, so the form
  // below shows the new values.
  if (setup_may_change()) {
    if (const char* v = form_param("asgnto")) {
      // An assignee is a user id or nobody.
      if (!*v || db_exists("SELECT 1 FROM user WHERE id='%q'", v)) setup_write("assignto", v);
    }
    struct enum_key {
      const char* param;
      const char* key;
      const char* kind;
    };
    // A state or type is accepted only if it is a token of its list at this moment. When a list is
    // replaced later, enum_parse moves the same two settings to a token that exists.
    for (const enum_key& k : {enum_key{"istate", "initial_state", "status"}, enum_key{"type", "dflt_tkt_type", "type"}}) {
      const char* v = form_param(k.param);
      if (v && db_exists("SELECT 1 FROM enums WHERE type='%q' AND name='%q'", k.kind, v)) setup_write(k.key, v);
    }
    for (const auto& k : {std::pair<const char*, const char*>{"pri", "dflt_priority"}, {"sev", "dflt_severity"}}) {
      const char* v = form_param(k.first);
      // One digit from 1 to 5, the same values as the levels offered below.
      if (v && v[0] >= '1' && v[0] <= '5' && v[1] == 0) setup_write(k.second, v);
    }
  }
  setup_menu("setup_newtkt", "CvswickAdminNewTicket");
  page_header(_("Configure New Ticket Defaults"));
  out_printf(_("<p>Choose the values a new ticket starts with. The person who files a ticket can "
               "change the type, priority and severity; the state and the assignee are set for "
               "them.</p>\n"));
  setup_form_begin("setup_newtkt");
  out_printf("<table>\n");

  // If current matches no option, none is marked as selected; a browser then shows the first one,
  // and a submit stores it.
  auto select = [](const char* label, const char* name, const std::string& current,
                   const std::vector<std::pair<std::string, std::string>>& options) {
    out_printf("<tr><td align=\"right\"><label for=\"f-%h\">%h</label></td><td><select id=\"f-%h\" name=\"%h\" size=\"1\">\n",
               name, label, name, name);
    for (const auto& o : options)
      out_printf("<option value=\"%h\"%s>%h</option>\n", o.first, o.first == current ? " selected" : "", o.second);
    out_printf("</select></td></tr>\n");
  };
  // The empty first entry stands for nobody and matches the empty value accepted for asgnto above.
  std::vector<std::pair<std::string, std::string>> users{{"", ""}};
  db_result u = db_query("SELECT id FROM user ORDER BY id");
  for (std::size_t k = 0; k < u.rows(); ++k) users.push_back({u.at(k, 0), u.at(k, 0)});
  select(_("Assigned to:"), "asgnto", setup_shown("asgnto", config_get("assignto", "")), users);
  // The token is the value sent and the description is what the user sees, in the order of the
  // list.
  auto enum_options = [](const char* kind) {
    std::vector<std::pair<std::string, std::string>> o;
    db_result r = db_query("SELECT name, value FROM enums WHERE type='%q' ORDER BY idx", kind);
    for (std::size_t k = 0; k < r.rows(); ++k) o.push_back({r.at(k, 0), r.at(k, 1)});
    return o;
  };
  // The fallbacks "new" and, below, "code" are the same as in enum_parse's table. Change them in
  // both places, or the form shows another default than the one checked there.
  select(_("Initial state:"), "istate", setup_shown("istate", config_get("initial_state", "new")),
         enum_options("status"));
  select(_("Type:"), "type", setup_shown("type", config_get("dflt_tkt_type", "code")), enum_options("type"));
  std::vector<std::pair<std::string, std::string>> levels;
  for (const char* l : {"1", "2", "3", "4", "5"}) levels.push_back({l, l});
  select(_("Priority:"), "pri", setup_shown("pri", config_get("dflt_priority", "1")), levels);
  select(_("Severity:"), "sev", setup_shown("sev", config_get("dflt_severity", "1")), levels);
  out_printf("</table>\n<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}
