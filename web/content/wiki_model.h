// The wiki model: versions of wiki pages read and saved for the pages and
// the JSON API.  Nothing here reads the request, writes the reply,
// redirects or ends the process on its own account.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One stored version of a page.
struct wiki_version {
  std::string name;
  long long time = 0;  // when it was saved (the negated invtime)
  bool locked = false;
  std::string who, ipaddr, text;
};
// The version in effect at time `at` (a positive time), or the newest
// (at = 0); none when the page has no such version.
std::optional<wiki_version> wiki_read(const std::string& name, long long at = 0);

// Every page with the time of its newest version, by name.
struct wiki_page_info {
  std::string name;
  long long time = 0;
};
std::vector<wiki_page_info> wiki_list();

// Whether the current visitor may change the page (exists, locked: its
// newest version): administrators always, a user his own home page, a
// wiki writer (k) any other page that is neither locked nor a home page.
bool wiki_may_edit(const std::string& name, bool locked);

// Stores a new version by user from address ipaddr, one step newer than
// the newest stored one even when that was saved in this same second.
// The lock is read again inside the transaction: a locked page takes the
// text only when may_change_locked.  False when nothing was stored.
bool wiki_save(const std::string& name, const std::string& text, const std::string& user, const std::string& ipaddr,
               bool may_change_locked);
