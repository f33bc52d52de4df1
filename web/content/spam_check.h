// The spam check of anonymous edits (the throttle's partner, throttle.h).
#pragma once

#include <string>

// Whether an anonymous visitor's edit from old_text to new_text is spam:
// false when acceptable; else sets *message, adds the penalty to the
// visitor's load and returns true.  Logged-in visitors always pass.
bool spam_check(const char* old_text, const char* new_text, std::string* message);

// External links in text: every place where an absolute URL starts at an
// 'f', 'h' or 'm' counts once and is skipped.
int count_external_links(const char* text);
