// Tickets: shared helpers of the ticket pages.
#pragma once

#include <ctime>
#include <string>

// Runs the project's notification command (config "notify") for a committed
// change of ticket tn: first/last are the ROWIDs of the new tktchng rows (0
// when none), attachment the new attachment's number (0 when none).
void ticket_notify(int tn, int first_change, int last_change, int attachment);

// ---------------------------------------------------------------- fields
// Leading and trailing white space removed (one-line fields).
std::string clean_line(const std::string& text);
// The first run of digits, re-printed as a decimal integer (leading zeros
// go); empty when there is no digit.
std::string clean_number(const std::string& text);
// Multi-line markup: leading blank lines dropped (all leading white space
// up to and including its last newline), trailing white space dropped, and
// the blanks, tabs and carriage returns before each newline removed.
std::string clean_text(const std::string& text);

// The number of characters of a text in the program's character set
// (UTF-8 sequences count once).
std::size_t text_char_count(const std::string& text);

// ---------------------------------------------------------------- parameter
// The ticket parameter "N" or "N,R": the ticket number and the report the
// visitor came from (0 when none).  Anything unreadable gives n = 0.
struct ticket_param {
  int n = 0;
  int report = 0;
  // "N" or "N,R", printed from the numbers (never the request's text).
  std::string text() const;
};
ticket_param ticket_param_parse(const char* text);

// ---------------------------------------------------------------- rights
// The current visitor may take back a change made at chngtime by user.
bool may_undo_change(long long chngtime, const std::string& user);
// The current visitor may delete ticket tn.
bool may_delete_ticket(int tn);

// ---------------------------------------------------------------- output
// One line of a table of check-ins or milestones (date, icon, link to the
// check-in, branch, abbreviated message and author).
void checkin_row(long long date, int cn, const std::string& branch, const std::string& user,
                 const std::string& message, bool milestone);


