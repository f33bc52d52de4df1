// API tokens (see api_token.h).  The table is made with the first token.
#include "frame/api_token.h"

#include "frame/auth.h"
#include "frame/crypto.h"
#include "frame/db.h"

namespace {

// Makes, lists, revokes and resolves per-user API tokens kept in the table apitoken. Creation
// stores only the keyed hash of a token, and lookup hashes the presented token the same way and
// searches for that hash, so the token itself cannot be read back from the table. Creation also
// makes the table when needed; the other operations test for it first and give an empty or
// negative result without it.
std::string token_hash(const std::string& token) { return keyed_hash("api-token:" + token); }

bool table_exists() { return db_exists("SELECT 1 FROM sqlite_master WHERE type='table' AND name='apitoken'"); }

}  // namespace

std::vector<api_token_info> api_tokens_of(const std::string& user) {
  std::vector<api_token_info> out;
  if (!table_exists()) return out;
  db_result r = db_query("SELECT id, name, created FROM apitoken WHERE user='%q' ORDER BY id", user);
  for (std::size_t i = 0; i < r.rows(); ++i)
    out.push_back({std::atoll(r.at(i, 0).c_str()), r.at(i, 1), std::atoll(r.at(i, 2).c_str())});
  return out;
}

std::pair<long long, std::string> api_token_create(const std::string& user, const std::string& name, long long now) {
  std::string raw = random_bytes(32);
  std::string token = "cwt_" + token_encode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  db_begin_immediate();
  db_execute("CREATE TABLE IF NOT EXISTS apitoken(id INTEGER PRIMARY KEY, user TEXT NOT NULL, name TEXT,"
             " hash TEXT NOT NULL UNIQUE, created INTEGER);"
             "CREATE INDEX IF NOT EXISTS apitoken_user ON apitoken(user);");
  db_execute("INSERT INTO apitoken(user,name,hash,created) VALUES('%q','%q','%q',%lld)", user, name, token_hash(token),
             now);
  long long id = db_last_insert_rowid();
  db_commit();
  return {id, token};
}

bool api_token_revoke(const std::string& user, long long id) {
  if (!table_exists()) return false;
  db_begin_immediate();
  // Looked up in the same transaction as the delete, so the result tells whether this call removed
  // the row. The user in both conditions keeps one user from revoking another's token by its id.
  bool found = db_exists("SELECT 1 FROM apitoken WHERE id=%lld AND user='%q'", id, user);
  db_execute("DELETE FROM apitoken WHERE id=%lld AND user='%q'", id, user);
  db_commit();
  return found;
}

std::optional<std::string> api_token_user(const std::string& token) {
  std::string id;
  if (token.empty() || !table_exists() ||
      !db_short_query(&id, "SELECT user FROM apitoken WHERE hash='%q'", token_hash(token)))
    return std::nullopt;
  return id;
}
