// The program's one clock: every "now" of the web program (reply dates,
// cookie lifetimes, stored times, ages, time-outs kept in the database)
// comes from clock_now.
#pragma once

#include <ctime>

// The current time in seconds since 1970 (UTC).
//
// Test hook: when the environment holds CVSWICK_TEST_NOW as a plain
// decimal number of seconds, that is the time, for the whole process.  The
// program is linked statically, so a preloaded fake clock cannot reach it;
// tests that need a fixed or chosen date set this variable instead.  Any
// other value (empty, a word, a sign, trailing text) is ignored and the
// system clock is read.
std::time_t clock_now();
