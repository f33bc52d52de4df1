// Program entry, the command line and page dispatch.  The page table,
// the commands and cvswick_main are the program layer's (web/app), the
// only code that names the pages of every layer; the path and host helpers
// below them are the frame's (request_path.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "frame/page_contract.h"

using page_handler = void (*)();
struct page_entry {
  const char* name;
  page_handler handler;
  page_contract contract;  // applied by the dispatcher before the handler
};
// Sorted by name in byte order (the empty name first).
extern const page_entry page_table[];
extern const std::size_t page_table_size;

// The row of a page name (binary search), or null.
const page_entry* page_find(const char* name);
// The handler of a page name, or null.
page_handler page_lookup(const char* name);

// The whole program: command line, commands and request dispatch.
int cvswick_main(int argc, char** argv);

// ---------------------------------------------------------------- helpers
// The back end named by the program path: the last path component cut at
// the first "wick".  Sets *prefix to what was found; returns it when a
// back end of that name is registered ("cvs", "svn", "git"), else "".
std::string scm_from_program(const char* argv0, std::string* prefix);

// A project name from the URL: letters, digits, '.', '_', '-', not empty,
// no leading dot.
bool is_plain_name(const std::string& name);

// HTTP_HOST as a host name or address with an optional port, else "".
std::string sanitize_host(const char* host);

// PATH_INFO split into project, page and extra path.
struct path_parts {
  enum result_t { ok, empty_project, bad_project, project_only } result = ok;
  std::string project;
  std::string page;
  std::optional<std::string> extra;
  std::string stripped;  // PATH_INFO without its leading '/' characters
};
// Before the request is parsed: makes the project the request's path names
// (when the command line names none) the one whose settings are read while
// parsing, such as the body limit; an absent or malformed name leaves no
// project, so that settings answer their defaults.
void request_project_early();
// With fixed_project the whole path is page name plus extra path.
path_parts split_path_info(const char* path_info, bool fixed_project);

// The path part of a request URI: before its first '?' or '#'.
std::string uri_path(const char* request_uri);

// Removes from the end of a raw (encoded) path the part whose decoding is
// `decoded`; returns the length that remains, or npos when no suffix of
// the path decodes to it.
std::size_t strip_decoded_suffix(const std::string& raw, const std::string& decoded);

// Percent-decodes %XX (only; '+' stays), as a web server decodes a path.
// A decoded zero byte ends the text.
std::string path_decode(const std::string& raw);  // with the URL helpers (format.h)

// The project's canonical URL from the `baseurl` setting, for a site
// behind a proxy (TLS, another host or path prefix): an http:// or
// https:// URL with a host, no query or fragment, no blanks, quotes,
// angle brackets, backslashes or control bytes; trailing '/' removed.
// Nothing for any other text (an unusable setting leaves the URL the
// request gives).
std::optional<std::string> canonical_base_url(const std::string& setting);

// The absolute project URL from HTTPS, HTTP_HOST and REQUEST_URI.
std::string compute_base_url(const char* https, const char* host, const char* request_uri,
                             const std::optional<std::string>& extra);

// ---------------------------------------------------------------- pages
// Sends a setup attachment as the reply (the attachment download).
void attachment_send(const std::string& atn);

// The diagnostic pages.
void page_test();
void page_test2();
void page_formtest1();
void page_setcookie();
void page_endlessloop();
void page_wikidiff();
// The environment test page's body (the testcgi command's whole reply).
void test_page_body();
