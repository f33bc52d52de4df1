// The setup pages: shared helpers and the enumeration format.
#pragma once

#include <string>
#include <vector>

// One entry of an enumeration (table enums).
struct enum_entry {
  std::string name;   // the stored token (at most 49 characters)
  std::string value;  // the description shown to users
  std::string color;  // optional colour for reports
};

// Reads the editing format: one entry per line, the token, then an
// optional description and optionally "(colour)" at the end of the line.
std::vector<enum_entry> enum_parse_text(const std::string& text);
// Replaces every row of the kind by the entries of text (in the caller's
// transaction).  For "status" and "type" an initial_state or dflt_tkt_type
// that is no longer a token becomes the first token.  Returns the number of
// entries stored.
int enum_parse(const char* kind, const char* text);
// The entries of the kind in the editing format, aligned in columns.
std::string enum_format(const char* kind);

// Rereads the repository's history: Reconstruct (renumbers every check-in)
// or, with preserve_numbers, Rescan.  References to check-ins (xref,
// inspect) follow them to their new numbers; references to check-ins that
// no longer exist are removed.
void setup_reread_repository(bool preserve_numbers);

// Copies the project database to its backup file "<project>.db.bu" (made
// with mode 0600) or restores it from there, through SQLite's online
// backup, so a copy is consistent while other requests write.  Returns an
// empty text, or the message of the failure (nothing was changed then).
std::string setup_backup_copy();
std::string setup_backup_restore();
