// What one save of a ticket changed, for the plug-ins that report changes
// field by field (QXMail, QXWebhook; QXWebhook compiles this unit too):
// the save's rows of the ticket history, the users' mail addresses, the
// fields' display names, the ticket's address on the web server, the
// one-pass template expansion with the change's own variables, and the
// retried delivery with its log lines.
//
// A save is identified by the ticket's `changetime`: every history row of
// one edit carries that time in `chngtime`.  A ticket without such rows
// whose creation and change times agree was just created.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/plugin_intf.h"

struct TFieldChange {
  std::string Field;  // the ticket column ("status", "extra2", ...)
  std::string Old, New;
};

struct TTicketChange {
  bool IsNew = false;
  long long Time = 0;  // seconds since 1970 (UTC), the ticket's changetime
  std::vector<TFieldChange> Changes;  // in the order they were recorded
};

// Reads the latest save of ticket tn from the project database (opened
// read-only).  Throws std::runtime_error (the database layer's message)
// when the database cannot be read or the ticket does not exist.
TTicketChange ReadTicketChange(const std::string& dbFile, int tn);

// The mail address of each user id, "" for an unknown user or one without
// an address.  The database is opened on the first lookup.
class TUserAddresses {
 public:
  explicit TUserAddresses(std::string dbFile) : file_(std::move(dbFile)) {}
  std::string Of(const std::string& userID);

 private:
  std::string file_;
  std::vector<std::pair<std::string, std::string>> cache_;
};

// The ticket's page on the web server: LocalServer (blanks removed) ":"
// Port "/" project "/tktview?tn=" number, as %TicketUrl% builds it but
// without its leading line break; "" when LocalServer is empty.  The project
// name is percent-encoded.
std::string TicketLink(const TTicketContext& ctx);

// Display name of a ticket column in the plug-in's language; an extra
// field's is its configured name (extraN when it has none).
std::string FieldLabel(std::string_view field, const TTicketContext& ctx);

// The ticket fields a message lists, in the order of the ticket page, and
// the context's value of each ("" for a column the context lacks).
const std::vector<std::string>& TicketFields();
std::string FieldValue(std::string_view field, const TTicketContext& ctx);

// "2027-01-03T20:53:21Z".
std::string IsoTime(long long t);

// A template with the ticket variables (%Title%, %TicketUrl%, ... names
// compared without regard to case) and the given extra variables expanded
// in one pass: a value that holds "%Contact%" stays as it is, and an unknown
// name is left as written.
struct TTemplateVar {
  std::string Name, Value;
};
std::string ExpandTemplate(const TTicketContext& ctx, std::string_view pattern, const std::vector<TTemplateVar>& extra);

// Every line end of the text as CR LF.
std::string CrLf(std::string_view text);

// The delivery of one message to one destination: up to 1 + Retries tries,
// waiting FirstWaitMs before the first retry and twice as long before each
// further one.  Every try is logged: "<what>: try N of M: delivered" or
// "<what>: try N of M failed: <error>".  The attempt returns "" on success,
// else the error.  Returns whether a try succeeded.
struct TRetryPolicy {
  int Retries = 3;
  long long FirstWaitMs = 1000;
};
bool DeliverWithRetries(const std::string& what, const TRetryPolicy& policy, const std::function<std::string()>& attempt,
                        const std::function<void(const std::string&)>& log);

// Creates the settings file with mode 0600 when it does not exist yet (it
// may hold a password or a secret); when run as root it gives the file to
// the account the web program runs as ([Setup] RunAs), which runs the
// sender, or to the owner of its folder when there is no such account.
// Never loosens or tightens an existing file.
void CreatePrivateFile(const std::string& path);
