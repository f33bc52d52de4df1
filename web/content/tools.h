// External tools: the action-menu links of the tools a visitor may run on
// an object.  Each adds one action per tool of that kind the current user
// may run, except the tool named `current` (null: none).
#pragma once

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
