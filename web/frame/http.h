// The built-in HTTP server.
#pragma once

#include <functional>
#include <string>

#include <cstddef>

// Reads one request from standard input into the CGI environment, sets
// HTTP mode and runs cgi_init.  A malformed request line answers 501, a
// NUL byte in the head 400, an overlong request line 414 and overlong or
// too many headers 431; each ends the process.  A client that stalls while
// sending its request ends the process after 30 seconds.  Once the head is
// read, standard error goes to the null device (the connection never sees
// it), and g_http_request_read runs, when set, before the body is parsed.
void http_read_request();
extern void (*g_http_request_read)();
// Listens on the port; returns only in a child whose standard input and
// output are the accepted connection (standard error stays the
// listener's until the request is read).  At most
// http_max_children() children live at once: at the cap the listener
// waits for one to end before it accepts the next connection.
void http_listen(int port);
// The cap on live children: CVSWICK_MAX_CHILDREN when it is a positive
// number, else the default.
inline constexpr int http_default_max_children = 256;
int http_max_children();

// A request line or header line may hold this many bytes (without its line
// end); the whole head this many.
inline constexpr std::size_t http_line_limit = 16 * 1024;
inline constexpr std::size_t http_head_limit = 64 * 1024;

// The request-line and header reader behind http_read_request, over any
// byte source: next() gives the next byte (0-255) or -1 at the end of
// input; set(name, value) receives each CGI variable.  Reads up to the
// empty line that ends the head and no further.
enum class http_head { ok, unrecognized, bad_request, uri_too_long, too_large };
using http_byte_source = std::function<int()>;

using http_var_setter = std::function<void(const char* name, const std::string& value)>;
http_head http_read_head(const http_byte_source& next, const http_var_setter& set);

// The same over a line reader: read_line(buf, size) fills buf with the
// next piece of input (zero-terminated, at most size-1 bytes) and is false
// at the end of input.  True when http_read_head says ok.
using http_line_reader = std::function<bool(char* buf, int size)>;
bool http_parse_head(const http_line_reader& read_line, const http_var_setter& set);
