// The built-in HTTP server.
#pragma once

#include <functional>
#include <string>

// Reads one request from standard input into the CGI environment, sets
// HTTP mode and runs cgi_init.  A malformed request answers 501 and exits.
// A client that stalls while sending its request ends the process after
// 30 seconds.
void http_read_request();
// Listens on the port; returns only in a child whose standard input,
// output and error are the accepted connection.
void http_listen(int port);

// The request-line and header reader behind http_read_request, over any
// byte source.  read_line(buf, size) fills buf with the next line (at most
// size-1 bytes, zero-terminated; a longer line comes in pieces) and is
// false at the end of input; set(name, value) receives each CGI variable.
// False when the request line is not a GET, POST or HEAD request with a URI.
using http_line_reader = std::function<bool(char* buf, int size)>;
using http_var_setter = std::function<void(const char* name, const std::string& value)>;
bool http_parse_head(const http_line_reader& read_line, const http_var_setter& set);
