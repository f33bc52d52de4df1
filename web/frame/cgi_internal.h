// Pieces of the CGI layer exposed for its tests and fuzzers; pages use
// cgi.h only.
#pragma once

#include <string>
#include <string_view>

// The most parameters (query, form fields and cookies together) a request
// may carry; one more answers 413.
inline constexpr std::size_t cgi_max_params = 10000;
// The request-body cap in bytes (configuration max_body_size, never less
// than the attachment limit plus room for the form).
long long cgi_body_limit();
// The parsers behind cgi_init; each adds to the parameter table.
void cgi_parse_query(const char* text);
void cgi_parse_urlencoded(std::string_view body);
void cgi_parse_multipart(std::string_view body);
void cgi_parse_cookies(const char* text);
// Empties the parameter and cookie tables (tests and fuzzers only).
void cgi_clear_params();
// The text that stands for a masked secret value.
const char* param_mask();
// Removes the value of every secret parameter from the query part of a
// request URI (for the access log).
std::string cgi_mask_uri(const std::string& uri);
