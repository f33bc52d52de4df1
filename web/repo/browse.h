// The repository browser's shared pieces: ages, short versions, the file
// types of the raw view and the helpers its pages share with the check-in
// pages.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// How long ago `when` was, seen at `now`: "%d years", "%d months",
// "%d weeks", "%d days", "%d hours", "%d minutes" or "1 minute" (each unit
// used from two of it on); none for a time <= 0 or in the future.
std::optional<std::string> age_text_at(long long when, long long now);
std::optional<std::string> age_text(long long when);
// Versions longer than 10 characters (Git object names) as their first and
// last four characters joined by ".."; others unchanged (null: "").
std::string short_version(const char* vers);
inline std::string short_version(const std::string& vers) { return short_version(vers.c_str()); }
// The content type of a file by the extension of its base name.
const char* browse_mime_type(const std::string& filename);
// The integer value of a text (leading blanks, sign and digits), or dflt.
long long browse_int(const char* text, long long dflt);
