// The project database schema, `init` and the upgrade path.
#pragma once

#include <string>

// The check-in history helpers that upgrades of databases with history
// need (steps 1.1, 1.9 and 2.1), passed in by the program: the schema
// layer does not call the repository layer above it.  An upgrade step
// that has history rows to convert and no helper for them ends with the
// database error page; a database without history needs none.
struct schema_history_hooks {
  void (*xref_add)(int cn, const char* message) = nullptr;
  bool (*file_is_live)(const std::string& backend, const std::string& filename) = nullptr;
  void (*file_table_rebuild)() = nullptr;
  std::string (*previous_revision_step)(const std::string& vers) = nullptr;
};
void schema_set_history_hooks(const schema_history_hooks& hooks);

// Creates the project database (the init command).  Returns the exit code.
int schema_init();
// Brings the schema up to 2.2 (start of every request, the update command).
void schema_upgrade();
// Creates the indexes and tables added without a schema version
// (idempotent), and the text of those statements.
void schema_add_indexes();
std::string schema_additions_sql();
// Loads the built-in wiki pages (the wikiinit command).
int wiki_init();
