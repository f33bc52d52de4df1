// Failures in the request's own reply kind (see failure.h).
#include "frame/failure.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "frame/cgi.h"
#include "frame/page_contract.h"

// Replaces the reply with an error in the form the request's contract names, then ends the
// process; an HTML contract gets plain text here.
bool failure_not_html() { return request_contract().reply != reply_kind::html; }

void failure_reply(int status, const char* reason, const std::string& message) {
  reply_reset();
  reply_set_status(status, reason);
  reply_add_header("Pragma: no-cache\r\n");
  if (request_contract().reply == reply_kind::json) {
    reply_set_content_type("application/json");
    nlohmann::json body = {{"error", message}, {"status", status}};
    // Bytes that are not valid UTF-8 become replacement characters; the default handler would
    // throw.
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    reply_append(text.data(), text.size());
  } else {
    reply_set_content_type("text/plain; charset=utf-8");
    std::string text = message + "\n";
    reply_append(text.data(), text.size());
  }
  reply_send();
  // Does not unwind the stack: destructors of callers' locals never run.
  std::exit(0);
}
