// The JSON API under /<project>/api/: tickets, wiki pages, the timeline,
// check-ins and the visitor's API tokens, on the ticket and wiki models, with the rights,
// throttling and anti-forgery rules of the pages.  Each endpoint has a
// page contract (page_contract.h) applied before it runs; every reply and
// every failure is JSON.
//
// Authentication: the login cookie, or "Authorization: Bearer <token>"
// with an API token its user created (stored as a keyed hash).  A state
// change is a POST and needs an API token, or, with the cookie, the
// X-CSRF-Token header that GET api/whoami gives.  Request bodies are form
// fields (application/x-www-form-urlencoded or multipart/form-data).
#pragma once

#include <cstddef>

#include "frame/page_contract.h"

// One endpoint: its method, the first segment of the path and whether a
// second (a number or a name) and a third follow, its contract and what
// it runs.
struct api_endpoint {
  bool post;
  const char* resource;
  int extra;         // the segments after the resource: 0, 1 or 2
  const char* last;  // the third segment, when extra is 2
  page_contract contract;
  void (*run)();
};
// The table of endpoints (for the tests that walk it).
const api_endpoint* api_endpoints(std::size_t* count);

// The requests of /<project>/api/...: dispatches on the extra path and
// the method (the dispatcher sends the page name "api" here).
void page_api();
