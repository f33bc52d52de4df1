// What a page needs before its handler runs, declared beside the handler
// in the page table and applied by the dispatcher: who may see it, whether
// it changes state, how much it costs a throttled visitor, whether the
// check-in tables are brought up to date first, and the kind of reply it
// sends.  A handler starts with the visitor loaded, its right checked, the
// throttle passed and the history scanned; it checks only what depends on
// the object it shows (a locked wiki page, the owner of an attachment).
#pragma once

// Who may see the page.
enum class page_access : unsigned char {
  none,       // no visitor is loaded (the page reads no rights)
  open,       // every visitor; the visitor is loaded
  all_of,     // the visitor holds every letter of `caps`
  any_of,     // the visitor holds at least one letter of `caps`
  login_all,  // a logged-in visitor holding every letter of `caps`
  rule,       // the named rule `allowed` decides
};

// Where a refused visitor is sent.
enum class page_refusal : unsigned char {
  login,      // the login page, coming back here afterwards
  setup,      // the setup menu
  index,      // the home page
  index_rss,  // the empty feed
};

// What one view costs an anonymous visitor (see throttle_check).
enum class page_throttle : unsigned char {
  none,
  count,  // counted; the page itself decides what an over-limit visitor sees
  read,   // counted; an over-limit visitor is refused
  write,  // counted, refused over the limit, and the captcha may be forced
};

// The kind of reply: failures answer in the same kind.
enum class reply_kind : unsigned char { html, text, feed, file, json };

struct page_contract {
  page_access access = page_access::open;
  const char* caps = "";             // the letters of all_of / any_of / login_all
  bool (*allowed)() = nullptr;       // the rule of page_access::rule
  // A request the page can never serve (a missing or malformed object
  // name) is sent home before any right is checked.
  bool (*well_formed)() = nullptr;
  page_refusal refusal = page_refusal::login;
  // A state-changing page changes something only for a POST from this
  // site that carries its anti-forgery token (csrf_check); for every other
  // page the check always fails, so no write guarded by it can happen.
  bool changes_state = false;
  page_throttle throttle = page_throttle::none;
  bool scan = false;                 // repo_scan_history(false) before the handler
  reply_kind reply = reply_kind::html;

  // Builders for the rows of a table: needs("r").costs(read).scans().
  constexpr page_contract writes() const { page_contract c = *this; c.changes_state = true; return c; }
  constexpr page_contract costs(page_throttle t) const { page_contract c = *this; c.throttle = t; return c; }
  constexpr page_contract scans() const { page_contract c = *this; c.scan = true; return c; }
  constexpr page_contract replies(reply_kind k) const { page_contract c = *this; c.reply = k; return c; }
  constexpr page_contract else_to(page_refusal r) const { page_contract c = *this; c.refusal = r; return c; }
  constexpr page_contract asks(bool (*f)()) const { page_contract c = *this; c.well_formed = f; return c; }
};

// Every visitor, loaded / no visitor at all / every letter / one of the
// letters / a logged-in visitor with every letter / a named rule.
constexpr page_contract anyone() { return page_contract{}; }
constexpr page_contract nobody() { page_contract c; c.access = page_access::none; return c; }
constexpr page_contract needs(const char* caps) { page_contract c; c.access = page_access::all_of; c.caps = caps; return c; }
constexpr page_contract needs_one_of(const char* caps) { page_contract c; c.access = page_access::any_of; c.caps = caps; return c; }
constexpr page_contract member_with(const char* caps) { page_contract c; c.access = page_access::login_all; c.caps = caps; return c; }
constexpr page_contract by_rule(bool (*allowed)()) { page_contract c; c.access = page_access::rule; c.allowed = allowed; return c; }

// The contract of the page being served (the defaults when none is set).
const page_contract& request_contract();
// Whether the dispatcher has set one: every request it serves has a
// contract, a read-only one until the page is known.  Code run outside a
// request (the command line, tests that call a handler directly) has none.
bool request_contract_known();
void request_contract_set(const page_contract* contract);

// Whether the visitor passes the contract's access rule.
bool contract_admits(const page_contract& c);

// Applies a contract and makes it the request's: sends a request the page
// cannot serve home, loads the visitor, sends
// a refused visitor where the contract says (ending the process), runs the
// throttle and the scan.
// With load_visitor false the caller has loaded the visitor itself (the
// JSON API, whose visitor may come with an API token).
void contract_apply(const page_contract& c, bool load_visitor = true);
// The scan of the repository's history that contracts with `scan` run,
// wired at start-up by the program (the history lives above this layer).
void contract_set_scan(void (*scan)());

// The throttle's verdict for this request: true when the visitor is over
// the limit but the page was told to serve him anyway (page_throttle::count).
bool request_over_limit();
