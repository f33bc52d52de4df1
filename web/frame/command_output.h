// Command templates and command output: the expansion of a template's
// %-names with values quoted for their place, and the copying of what a
// command prints into the page.  Tools, the back ends and the notification
// all run commands this way.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using command_pairs = std::vector<std::pair<std::string, std::string>>;
// Expands %-names of a command template: "%%" is '%', otherwise the first
// pair (in list order) whose whole name follows the '%' is substituted,
// each value quoted for its place in the command (frame/shell.h).  A
// template that puts a value where quoting does not make it data ends the
// request with an error page; nothing runs.
std::string expand_command(const std::string& tmpl, const command_pairs& pairs);
// Copies a command's output into the reply: leading blank lines dropped;
// then as HTML when not force_escape and the first other line begins with
// '<' (after blanks), else escaped inside <pre>.  Returns the bytes read.
std::size_t emit_command_output(FILE* stream, bool force_escape);
