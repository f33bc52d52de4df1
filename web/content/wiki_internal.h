// Helpers shared by the wiki page files.
#pragma once

// The current time in seconds since 1970.
long long wiki_now();
// A positive time parameter, or 0 when absent, zero, not a number or too
// large for the arithmetic on times (negation, an hour either way).
long long wiki_time_param(const char* name);
// The lowest invtime a query for the version in effect at t (a time
// parameter) accepts; without a time (t = 0), every version, so that the
// newest is found even when a save in the same second as the one before
// it was dated a step later.
long long wiki_invtime_bound(long long t);
