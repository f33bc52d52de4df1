// External tools: the action-menu links of the tools a visitor may run on
// an object.  Each adds one action per tool of that kind the current user
// may run, except the tool named `current` (null: none).
#pragma once

#include <string>
#include <utility>
#include <vector>

// filetool?t=..&f=..[&v1=..][&v2=..]; null or empty versions are left out.
void file_tool_links(const char* current, const char* file, const char* v1, const char* v2);
// dtool?t=..&d=..
void dir_tool_links(const char* current, const char* dir);
// tkttool?t=..&tn=..
void ticket_tool_links(const char* current, int tn);
// chngtool?t=..&cn=.. (tools of object "ms" for a milestone, "chng" otherwise)
void chng_tool_links(const char* current, int cn, bool milestone);
// rpttool?t=..&rn=..
void report_tool_links(const char* current, int rn);
// wikitool?t=..&p=..[&t1=..[&t2=..]]; a time of 0 is left out (t2 only with t1).
void wiki_tool_links(const char* current, const char* page, long long t1, long long t2);

// Runs the tool `name` (its command template `tmpl`) for the current
// visitor and copies its output into the reply (as HTML when it starts
// with a tag, else escaped): the object's pairs are followed by the common
// ones (RP, B, P, UC, U, N, T and, when input_text is given, C: the path of
// a temporary file holding it, removed again whatever happens).  Returns
// the number of output bytes, or -1 when the visitor may not run the tool.
// A command that cannot be started ends in an error page.
int run_tool(const char* name, const char* tmpl, const char* input_text,
             std::vector<std::pair<std::string, std::string>> pairs);

// ---------------------------------------------------------------- parts
// True when the current visitor's capabilities and the letters of perms
// have one in common.
bool tool_perms_allow(const char* perms);
// Object identifiers a tool page accepts: a repository path without a
// ".." segment; a positive decimal number (at most 18 digits, stored in
// *value).
bool tool_path_ok(const std::string& path);
bool tool_number_ok(const char* text, long long* value);
