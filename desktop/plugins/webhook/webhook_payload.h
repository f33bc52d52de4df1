// The body of a webhook call and its signature.  The body is one JSON
// object:
//   event      "new" or "changed"
//   project    the project's name;  ticket  its number;  url  its page ("")
//   title      the ticket's title
//   user       who made the change;  time  "2027-01-03T20:53:21Z";
//   timestamp  the same in seconds since 1970
//   fields     {column: {"label": display name, "value": text}, ...}
//   changes    [{"field", "label", "old", "new"}, ...] of this save
//   text       a short message for chat tools
// The contact field is in it only when allowed.  Texts that are not UTF-8
// get U+FFFD for their bad bytes.
#pragma once

#include <string>

#include "common/plugin_intf.h"
#include "plugins/mail/ticket_change.h"

std::string WebhookBody(const TTicketContext& ctx, const TTicketChange& change, bool withContact);

// "sha256=" and the lower-case hex HMAC-SHA256 of the body with the secret.
std::string WebhookSignature(const std::string& secret, const std::string& body);
