// Failures in the request's own reply kind.  An HTML page fails with its
// HTML error pages; a text, a feed or a file fails with a plain-text
// message, and a JSON reply with an error object, each with an HTTP
// status, so that no client takes an error for the content it asked for.
#pragma once

#include <string>

// Whether the page being served answers something other than HTML.
bool failure_not_html();
// Sends the failure in the request's reply kind with that status and
// ends the process (exit status 0).  For a JSON reply the body is
// {"error": message, "status": status}; otherwise the message and a line
// feed as text/plain.
[[noreturn]] void failure_reply(int status, const char* reason, const std::string& message);
