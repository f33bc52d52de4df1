// Rendering wiki markup into a text instead of the reply.
#pragma once

#include <string>

// The HTML of `text` as render_markup writes it (no link suffix, no
// attachment owner); the reply built so far is kept as it was.
std::string render_markup_to_text(const char* text);
