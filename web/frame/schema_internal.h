// Pieces of the schema code shared between its files and its tests.
#pragma once

#include <string>

// The version-1.0 script: the tables, indexes and seed rows of a new
// database before the upgrade steps run.
extern const char* const k_schema_1_0_script;

// The newest schema version this program knows.
inline constexpr const char* k_schema_current = "2.2";

// The level of the additions without a schema version (schema_add_indexes)
// that a database holds, kept in config key schema_additions.
inline constexpr const char* k_schema_additions = "1";

// A crypt(3) hash of password by the method of new passwords (with a
// fresh random salt); "" when the password is empty or hashing fails.
std::string schema_password_hash(const std::string& password);

// The Simplified-Chinese build's texts for the seed rows of a new project
// (enumeration display names, the built-in reports' titles, colour keys
// and column headings); stored enumeration values are kept.
void schema_seed_chinese();

// The attachment decoding of upgrade 2.0: the first byte of content is an
// offset e; each following byte c gives (e + c) mod 256, except that 0x01
// escapes: 0x01 0x01 -> e, 0x01 0x02 -> e + 1, 0x01 0x03 -> e + 39, and
// any other byte after 0x01 ends the decoding.  The result has exactly
// size bytes (zero-filled); at most size bytes are produced.
std::string schema_attachment_decode(const std::string& content, long long size);

// Runs every upgrade step newer than the stored version, each in its own
// exclusive transaction that first reads the version again; returns true
// when any step ran (VACUUM is left to the caller).
// backend names the repository kind for step 1.9.
// upto stops after that step (tests build databases of older versions).
bool schema_run_upgrades(const std::string& backend, const char* upto = k_schema_current);

// The back end whose rules step 1.9 applies: the scm key when it names one,
// else the one chosen from the program name ("cvs" when none).
std::string schema_upgrade_backend();
