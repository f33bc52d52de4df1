// The wiki markup renderer and the helpers it shares with other pages.
#pragma once

#include <cstddef>
#include <string>

// Writes the HTML for text onto the reply.  link_suffix is appended to
// every WikiWord and {wiki:} URL and must be HTML-safe (callers build it
// from parsed numbers); attachment_owner is attachment.tn for {image:}.
void render_markup(const char* text, const char* link_suffix, const char* attachment_owner);
void ticket_link(int tn, int report);
void chng_link(int cn);
int wikiword_length(const char* text);
int url_length(const char* text);
bool at_word_end(const char* text);
bool is_image_url(const char* url, int length);
void filter_html(const char* text, int length);
bool abbreviate_text(std::string& text, int min, int max);
void markup_hints();
std::string user_link_html(const char* user);
int write_temp_file(const char* text, char* path, int size);
void text_diff(int context, const char* old_text, const char* new_text);
