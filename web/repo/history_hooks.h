// Check-in history helpers that the schema upgrades need before the
// repository modules take them over: ticket references in check-in
// messages, the live-file test, the file table and the previous-revision
// step of CVS revision numbers.  The repository modules build on these (or
// replace their bodies); the upgrade path calls only these names.
#pragma once

#include <string>
#include <vector>

// Adds the missing xref rows (tn, cn) for every ticket reference "#<n>" in
// the message; removes them instead.
void history_xref_add(int cn, const char* message);
void history_xref_remove(int cn, const char* message);
// The ticket numbers referenced by a message, in order of appearance: "#"
// and decimal digits followed by the end, white space, or a run of
// . , : ; ? ! ) " ' that is itself followed by the end or white space;
// numbers <= 0 (and ones too large for an int) do not count.
std::vector<int> history_ticket_refs(const char* message);

// True when the file exists at the head of the repository.  backend is the
// back-end name ("cvs", "svn", "git"): for CVS the RCS file
// "<cvsroot>/<filename>,v" must exist (a file in the Attic is not live);
// otherwise the chngtype of the file's filechng row with the largest cn
// must be present, non-empty and not 2.
bool history_file_is_live(const std::string& backend, const std::string& filename);

// Records path (a trailing '/' marks a directory) and its parents in table
// file with lastcn = cn, stopping at the first level already newer.
void history_file_table_touch(const std::string& path, int cn);
// file_table_touch for every filename of filechng with its largest cn.
void history_file_table_rebuild();

// One step back along a CVS revision number: the last component decreased
// by one, or, when it is 1 (or 0), the last two components removed
// ("1.5" -> "1.4", "1.2.2.1" -> "1.2", "1.1" -> "").
std::string history_previous_revision_step(const std::string& vers);

