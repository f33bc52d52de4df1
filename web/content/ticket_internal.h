// Pieces shared by the ticket pages' own files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "content/ticket.h"

namespace ticket_detail {

// Raises the revision of ticket tn (table tktrev); called inside the
// transaction of every write of the ticket's row.
void ticket_revision_bump(int tn);

// (name, value) rows of an enumeration kind, in display order.
std::vector<std::pair<std::string, std::string>> enum_pairs(const char* kind);
// A select list of (value, label) pairs, optionally with an empty first
// choice; a selected value that is not listed is offered as well.
void select_pairs(const char* name, const std::string& selected,
                  const std::vector<std::pair<std::string, std::string>>& pairs, bool empty_first);
// A select list of every user id and the empty choice.
void select_users(const char* name, const std::string& selected);
// A select list of 1..5.
void select_scale(const char* name, const std::string& selected);
// config extraN_name ("" when unset).
std::string extra_name(int n);
// The leading decimal integer of a text (0 when none or out of range).
int int_of(const std::string& text);
long long ll_of(const std::string& text);
// The menu of the ticket view and history pages; current is "view" or
// "history" (the page's own link is left out).
void ticket_menu(const ticket_param& tp, const char* current);
// The HTML of rendered markup, as a text (the reply is left as it was).
std::string render_to_html(const std::string& text, const char* owner);
// A message in red inside a blockquote (nothing when empty).
void red_message(const std::string& message);

}  // namespace ticket_detail
