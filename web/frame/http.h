// The built-in HTTP server.
#pragma once

#include <sys/socket.h>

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
// Listens on `where`: a port ("8008", every IPv4 address), an IPv4
// address and port ("127.0.0.1:8008") or a bracketed IPv6 address and port
// ("[::1]:8008"); a bad address or a failed bind is a message on standard
// error and exit 1.  Returns only in a child whose standard input and
// output are an accepted connection (standard error stays the listener's
// until the request is read).  The listener itself holds each connection
// until its request head is complete (the client ended or the head
// outgrew http_head_limit count as complete too) and forks the child only
// then; the child reads the bytes already received before the socket.  A
// head not complete within 30 seconds closes the connection unanswered.  At
// most http_max_children() children live at once: at the cap complete
// heads wait for one to end, while the listener goes on reading others.
void http_listen(const std::string& where);
// The address of a `server` word as above; false for anything else.
bool http_listen_address(const std::string& word, sockaddr_storage* addr, socklen_t* len);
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

// Finds the end of a request head fed as its bytes arrive, by the rules
// of http_read_head: after the empty (or blank) line that ends the
// headers, or at once after a request line that is refused outright.
class http_head_scanner {
 public:
  // bytes: everything received so far (the same text, grown); true once
  // it holds the whole head.
  bool feed(const std::string& bytes);

 private:
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  bool first_ = true;
  bool done_ = false;
};
