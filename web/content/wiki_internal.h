// Helpers shared by the wiki page files.
#pragma once

// The current time in seconds since 1970.
long long wiki_now();
// A positive time parameter, or 0 when absent, zero, not a number or too
// large for the arithmetic on times (negation, an hour either way).
long long wiki_time_param(const char* name);
