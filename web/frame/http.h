// The built-in HTTP server.
#pragma once

// Reads one request from standard input into the CGI environment, sets
// HTTP mode and runs cgi_init.  A malformed request answers 501 and exits.
void http_read_request();
// Listens on the port; returns only in a child whose standard input,
// output and error are the accepted connection.
void http_listen(int port);
