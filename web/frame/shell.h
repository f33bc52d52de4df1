// Expansion of command templates.  Every value substituted into a shell
// command is made safe for where it stands in the template: inside single
// quotes, inside double quotes, or unquoted.
#pragma once

#include <functional>
#include <string>

// Quotes `value` for a position in a shell command.
enum class shell_ctx { unquoted, single_quoted, double_quoted };
std::string shell_quote_for(shell_ctx ctx, const std::string& value);

// Expands %-codes in tmpl.  lookup(code, &value) returns true when the
// code letter is known and sets the value; "%%" is '%'; unknown codes are
// copied unchanged.  Every value is quoted for its position.
std::string shell_expand(const std::string& tmpl, const std::function<bool(char, std::string*)>& lookup);
