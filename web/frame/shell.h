// Expansion of command templates.  Every value substituted into a shell
// command is made safe for where it stands in the template:
//
//   - inside single quotes ('...%k...'): the value is written as it is, and
//     every single quote in it becomes '\'' (close, escaped quote, reopen),
//     so the quoted text stays one word whatever the value holds;
//   - inside double quotes ("...%k..."): '$', '`', '"' and '\' are escaped
//     with a backslash, so nothing in the value is expanded by the shell;
//   - unquoted: the value is written as one single-quoted word ('value',
//     with '\'' for its single quotes; the empty value becomes '').
//
// The quote state is tracked while scanning the template only, never the
// substituted values: a backslash outside single quotes escapes the next
// template character (a '%' there is no code), a single quote outside
// double quotes opens or closes a single-quoted run, a double quote outside
// single quotes opens or closes a double-quoted run.  A command
// substitution, "$(...)" or `...` (also inside double quotes), starts a
// level with a quote state of its own.  The text between backquotes is read
// as the shell reads it: first the backslash before '$', '`' and '\' (and
// before '"' when the backquotes stand in double quotes) is removed, then
// the result is parsed, so nested backquotes written as \` are followed
// too; a value inside backquotes is further escaped ('\', '`' and '$' get
// a backslash per level) so that it reaches the inner command as it was.
// A value right after a bare '$' is preceded by "" so that it cannot form
// "$(" or "${" with it; in a '#' comment its line ends become blanks (a
// line end would end the comment and run the rest of the value).
//
// Here-documents: "<<WORD" and "<<-WORD" outside quotes, comments, "${...}"
// and "$((...))" are queued in order; their bodies begin after the next
// unquoted line end of that command level and each ends at a line equal to
// its delimiter (leading tabs stripped for "<<-"; a line continuation that
// opens a line is dropped first), after which the command state goes on.
// A delimiter quoted in part or whole ('EOF', "EOF", \EOF, E"O"F) makes
// the body literal: a value there is written as it is.  Otherwise the body
// is expanded: a value gets a backslash before '$', '`' and '\' ('"' is
// not special there and stays), after a bare '$' a visible "" first, and
// "$(...)" and backquotes in the body are commands as elsewhere.  In a
// body, and in anything nested in one, a value's line ends become blanks,
// as in a comment; and where the line would still be a beginning of the
// delimiter after a value, a blank (or '.' where the delimiter has a
// blank) goes first, so that no value makes or ends a delimiter line.
// A value within the delimiter word is quoted for its place there like any
// word (line ends as blanks), so it makes the body literal, and the
// delimiter holds it.  Where the shell would look for a delimiter that
// holds a line end (across lines) or, unquoted, a backquote (before the
// backquote opens a command), the rest is not followed: every value after
// it is left out (substituted as nothing).
//
// Where the tracking cannot show that a value is one word of data, the
// template is refused (the result is empty, nothing of it may run, and
// the reason is given): a value inside "$(...)", backquotes, "${...}" or
// "$((...))"; in or after a here-document; after quotes nested in
// "${...}", after $'...', $"..." or "$[", after the commands "((", "[[",
// let, eval, declare and typeset, or after a case statement inside
// "$(...)".  So a value stands
// only in the command itself: unquoted, in single quotes, in double
// quotes, after a bare '$' or in a comment.  The quoting of values in
// command substitutions, backquotes and here-documents described above
// stays as a second line of defence (and keeps the state right after a
// command substitution); templates that need it are refused first.
//
// One helper serves every command the program builds from a template:
// custom program markups, the notification command, external tools and
// the repository command templates.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

enum class shell_ctx { unquoted, single_quoted, double_quoted };

// Quotes `value` for a position in a shell command (see above).
std::string shell_quote_for(shell_ctx ctx, const std::string& value);

// The general form.  At every '%' of the template, lookup(rest, &value) is
// called with the template text after the '%' (zero-terminated); it returns
// how many characters of the code it recognises (0: none) and sets value.
// An unrecognised '%' is copied and scanning continues with the next
// character.  With percent_escape, "%%" is one '%' (tried before lookup).
// When a value would stand where it is refused (above), the result is
// empty and *refused (if given) holds the message for the page.
using shell_code_lookup = std::function<std::size_t(const char* rest, std::string* value)>;
std::string shell_expand_codes(const std::string& tmpl, const shell_code_lookup& lookup, bool percent_escape,
                               std::string* refused = nullptr);

// One-letter codes: lookup(code, &value) returns true when the letter is
// known and sets the value; "%%" is '%'; unknown codes are copied unchanged.
std::string shell_expand(const std::string& tmpl, const std::function<bool(char, std::string*)>& lookup,
                         std::string* refused = nullptr);

// Named codes: the first pair (in list order) whose whole name follows the
// '%' is substituted, so longer names must come before their prefixes
// ("TN" before "T").  "%%" is '%' when percent_escape is set.
std::string shell_expand_pairs(const std::string& tmpl,
                               const std::vector<std::pair<std::string, std::string>>& pairs,
                               bool percent_escape = true, std::string* refused = nullptr);

// For the setup pages: the message why a template with these codes (in
// the order they are tried) would be refused, or "" when it is accepted.
std::string shell_template_check(const std::string& tmpl, const std::vector<std::string>& codes,
                                 bool percent_escape = true);

// The quote state of the shell just after the whole of `tmpl` (unquoted,
// or inside an unterminated single- or double-quoted run).  Inside a
// here-document body it is double_quoted for an expanding body (whose
// escaping keeps a value unexpanded there, though it adds a backslash
// before '"' and keeps line ends) and single_quoted for a literal one.
shell_ctx shell_state_after(const std::string& tmpl);
