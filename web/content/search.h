// Keyword search: the highlighted excerpts of the search page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The HTML excerpt of texts for a search pattern (blank-separated words):
// the texts joined with line ends; up to five windows of about 100 bytes
// around the best occurrence of each word (the first 100 bytes when no
// word occurs), windows that touch merged, cut windows marked with
// "<b>...</b>"; '&', '<' and '>' as entities and every occurrence of a
// word, in any case and also inside longer words, in <b>...</b>.  With
// utf8, no window cuts a multi-byte character.
std::string search_highlight(std::string_view pattern, const std::vector<std::string_view>& texts, bool utf8);

// Registers the SQL function highlight(pattern, text, ...): NULL with
// fewer than two arguments or an empty or NULL pattern; NULL texts are
// left out.
void search_register_highlight();
