// Wiki pages: page-name rules, home pages and version deletion rights.
#pragma once

#include <string>

// A user's home page: the name is neither "setup" nor "anonymous", a user
// of that id exists and a wiki page of that name exists.
bool is_home_page(const std::string& name);
// The visitor is logged in, has capability k and the name is their id.
bool is_my_home_page(const std::string& name);
// True when the whole name is one WikiWord.
bool is_wikiword(const std::string& name);
// "HomePage" -> "Home Page": a blank before every upper-case letter but the first.
std::string split_wikiword(const std::string& name);
// Whether the visitor may delete a version saved at `time` by `who`.
bool may_delete_version(long long time, const std::string& who);
// Markup text as stored: leading blank lines, trailing white space and the
// blanks before each line end removed (CR LF becomes LF).
std::string wiki_clean_text(const char* text);
// Installs the built-in pages (init, wikiinit); returns the versions added.
int wiki_seed();
