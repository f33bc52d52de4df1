// Rendering wiki markup into a text instead of the reply.
#include "content/markup_text.h"

#include "content/markup.h"
#include "frame/cgi.h"

std::string render_markup_to_text(const char* text) {
  std::string kept = reply_take_body();
  render_markup(text ? text : "", "", nullptr);
  std::string out = reply_take_body();
  reply_append(kept.data(), kept.size());
  return out;
}
