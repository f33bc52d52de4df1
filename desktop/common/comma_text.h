// The comma-separated form of a text list, as the plug-ins store their
// recipient lists and hand them to the RTX server: items separated by ",";
// an item holding a space, a control character, a comma or a double quote
// is written in double quotes with inner quotes doubled, and so is an
// empty item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string ToCommaText(const std::vector<std::string>& items);
// Reads the form back; unquoted items run to the next comma (blanks around
// them dropped), quoted ones to their closing quote.
std::vector<std::string> FromCommaText(std::string_view text);
