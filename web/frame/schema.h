// The project database schema, `init` and the upgrade path.
#pragma once

// Creates the project database (the init command).  Returns the exit code.
int schema_init();
// Brings the schema up to 2.2 (start of every request, the update command).
void schema_upgrade();
// Creates the indexes that came without a schema version, where missing (init, update and the upgrade path run it).
void schema_add_indexes();
// Loads the built-in wiki pages (the wikiinit command).
int wiki_init();
