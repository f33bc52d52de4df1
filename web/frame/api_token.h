// API tokens: per-user secrets that stand for a login in requests of the
// JSON API ("Authorization: Bearer <token>").  A token is shown once, when
// it is made; the database keeps only its keyed hash.  The user makes and
// revokes his tokens on his login page or through the API.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct api_token_info {
  long long id = 0;
  std::string name;
  long long created = 0;
};
// The user's tokens, oldest first.
std::vector<api_token_info> api_tokens_of(const std::string& user);
// Makes a token for user; returns its id and the token itself.
std::pair<long long, std::string> api_token_create(const std::string& user, const std::string& name, long long now);
// Revokes the user's token of that id; false when he has none such.
bool api_token_revoke(const std::string& user, long long id);
// The user a token belongs to, or none.
std::optional<std::string> api_token_user(const std::string& token);
