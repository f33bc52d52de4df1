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

// The requests of /<project>/api/...: dispatches on the extra path and
// the method (the dispatcher sends the page name "api" here).
void page_api();
