// The contract of the page being served and the access rules.
#include "frame/page_contract.h"

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/failure.h"
#include "frame/i18n.h"
#include "frame/throttle.h"

namespace {
// Stands in for a missing contract with the struct's defaults: open access and no state change.
const page_contract kNoContract{};
const page_contract* g_contract = nullptr;
bool g_over_limit = false;
void (*g_scan)() = nullptr;

// The cases need no break, because each redirect ends the request.
[[noreturn]] void refuse(const page_contract& c) {
  // A JSON client is told, not sent to a form it cannot fill in.
  if (c.reply == reply_kind::json) {
    if (g_user.anonymous) failure_reply(401, "Unauthorized", _("Log in or send an API token to use this."));
    failure_reply(403, "Forbidden", _("You do not have the right to do this."));
  }
  switch (c.refusal) {
    case page_refusal::login:
      auth_redirect_to_login();
    case page_refusal::setup:
      reply_redirect("setup");
    case page_refusal::index:
      reply_redirect("index");
    case page_refusal::index_rss:
      reply_redirect("index.rss");
  }
  // Reached only by a refusal value outside the enum; it keeps the promise not to return.
  auth_redirect_to_login();
}
}  // namespace

const page_contract& request_contract() { return g_contract ? *g_contract : kNoContract; }
bool request_contract_known() { return g_contract != nullptr; }
// Keeps the pointer, not a copy, so the contract must outlive the request. Null becomes
// kNoContract, after which request_contract_known is true.
void request_contract_set(const page_contract* contract) { g_contract = contract ? contract : &kNoContract; }

bool contract_admits(const page_contract& c) {
  auto holds_all = [&] {
    // Empty or null caps pass here, but fail under any_of, whose loop then finds no match.
    for (const char* p = c.caps; p && *p; ++p)
      if (!g_user.has(*p)) return false;
    return true;
  };
  switch (c.access) {
    case page_access::none:
    case page_access::open:
      return true;
    case page_access::all_of:
      return holds_all();
    case page_access::any_of:
      for (const char* p = c.caps; p && *p; ++p)
        if (g_user.has(*p)) return true;
      return false;
    case page_access::login_all:
      return !g_user.anonymous && holds_all();
    case page_access::rule:
      // A rule contract without a function admits nobody.
      return c.allowed && c.allowed();
  }
  return false;
}

void contract_set_scan(void (*scan)()) { g_scan = scan; }

bool request_over_limit() { return g_over_limit; }

void contract_apply(const page_contract& c, bool load_visitor) {
  request_contract_set(&c);
  if (c.well_formed && !c.well_formed()) reply_redirect("index");
  if (load_visitor && c.access != page_access::none) auth_load_user();
  // Needs the visitor loaded above, since the check reads g_user; a refused visitor never reaches
  // the throttle or the scan.
  if (!contract_admits(c)) refuse(c);
  switch (c.throttle) {
    case page_throttle::none:
      break;
    case page_throttle::count:
      // The verdict is kept for request_over_limit, which the handler can ask later.
      g_over_limit = throttle_check(false, false);
      break;
    case page_throttle::read:
      g_over_limit = throttle_check(true, false);
      break;
    case page_throttle::write:
      g_over_limit = throttle_check(true, true);
      break;
  }
  // Does nothing until contract_set_scan has supplied a function.
  if (c.scan && g_scan) g_scan();
}
