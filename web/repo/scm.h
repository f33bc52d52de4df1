// The check-in database and the generic repository interface: the
// wrappers through which every page calls the back end in force
// (scm_backend, frame/context.h), and the helpers that the back ends share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/command_output.h"

// ---------------------------------------------------------------- back ends
struct scm_backend_t;
// The installers, one per back end: each fills the whole record.
void cvs_backend_install(scm_backend_t& b);
void svn_backend_install(scm_backend_t& b);
void git_backend_install(scm_backend_t& b);
// Registers the three back ends under their names (frame/context.h).
void repo_register_backends();

// ---------------------------------------------------------------- wrappers
// Calls the back end's scan_history, when it has one.
void repo_scan_history(bool preserve_numbers);
// -1 unless the visitor has capability o and the back end the operation;
// otherwise the operation's result.  filename is a repository path as
// filechng stores it; versions are the back end's own.  The CVS back end
// also answers -1, running nothing, for a revision that is not digits and
// dots and for a path that is absolute, has a "." or ".." segment, lies
// outside config module or is not a file of table file.
int repo_file_diff(const char* old_vers, const char* new_vers, const char* filename);
int repo_checkin_diff(int cn, bool raw);
int repo_file_version(const char* vers, const char* filename, bool raw);
// The back end's file_is_live, else: the chngtype of the file's filechng
// row with the largest cn exists, is not empty and is not 2.
bool repo_file_is_live(const char* filename);

// ---------------------------------------------------------------- commands
// expand_command and emit_command_output: frame/command_output.h.
// "| " + config filefilter expanded with F, V and RP, or none when unset.
std::optional<std::string> file_filter_command(const char* vers, const char* filename);
// Runs a file-content command: raw copies the bytes unchanged; otherwise
// through the file filter (when set) and emit_command_output, or escaped
// inside <pre>.  -1 without capability o or when the command cannot start.
int emit_file_version(const std::string& command, const char* vers, const char* filename, bool raw);

// ---------------------------------------------------------------- errors
// The "Error Reading Repository" page: begin (count 0) discards the reply
// and writes the heading; every call increments count.  Each error is then
// one "<li>...</li>" written by the caller.  end (count > 0) closes the
// page, sends it and ends the process.
void repo_error_begin(int* count);
void repo_error_end(int count);

// ---------------------------------------------------------------- tables
// Records path (a trailing '/' marks a directory) and its parents in table
// file with lastcn = cn, stopping at the first level already newer.
void file_table_touch(const std::string& path, int cn);
// file_table_touch for every file of filechng with its largest cn.
void file_table_rebuild();
// Seconds since 1970 of a UTC time (years since 1900, month 0..11 carried
// into the year, day, hour, minute, second), Gregorian leap years.
long long utc_to_epoch(int year, int mon, int mday, int hour, int min, int sec);
// Merges the users a back end read from its repository (temporary table
// tuser: id, pswd, sysid, cap) into table user, inside the caller's
// transaction: a known user takes the repository's password and rights
// (keeping k, n and w given here), a new one gets the anonymous user's
// rights as well; administrators and setup users keep theirs.
void merge_repository_users();
// The xref rows (tn, cn) of the ticket references "#N" in a message.
void xref_add_from_message(int cn, const char* message);
void xref_remove_from_message(int cn, const char* message);
