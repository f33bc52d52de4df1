// The wiki markup renderer and the helpers it shares with other pages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes the HTML for `text` onto the reply.
//
// link_suffix is appended, as it stands, to the URL of every WikiWord and
// {wiki:} link.  It is written into HTML attributes without escaping, so it
// MUST be HTML-safe: callers build it only from parsed numbers and fixed
// texts (the wiki page view passes "&t=<number>"); null means empty.
// attachment_owner is the attachment.tn value under which {image:} looks
// up attachments (a ticket number as text, or a wiki page name); may be
// null.
void render_markup(const char* text, const char* link_suffix, const char* attachment_owner);
// The same for a text of known length (it need not be zero-terminated).
void render_markup_n(const char* text, std::size_t length, const char* link_suffix,
                     const char* attachment_owner);

// Ends the request with the page frame's error page for the message; the
// program sets it (the renderer does not call the page frame).  Unset, a
// plain error reply is sent.
extern void (*g_markup_fatal_error)(const std::string& message);

// Writes a link to ticket tn (tktview?tn=tn[,report] when report > 0).
void ticket_link(int tn, int report);
// Writes a link to check-in or milestone cn.
void chng_link(int cn);

// Length of the WikiWord at the start of text, or 0.
int wikiword_length(const char* text);
// Length of the absolute URL at the start of text, or 0.
int url_length(const char* text);
// True when every character from text up to the next white space (or the
// end) is one of . , : ; ? ! ) " '
bool at_word_end(const char* text);
// True for a URL that names an image (.gif .png .jpg .jpe .jpeg).
bool is_image_url(const char* url, int length);

// Writes length characters of HTML, passing the allowed tags and writing
// every other '<' as "&lt;".  A tag passes only when it is complete (ends
// with '>' outside quoted attribute values), its name and every attribute
// name are allowed, and no attribute value is a script URL.
void filter_html(const char* text, int length);

// Flattens text in place for a one-line summary; true when it was cut
// (callers then append "..." or a mark of their own).
bool abbreviate_text(std::string& text, int min, int max);

// Writes the formatting-hints block.
void markup_hints();

// A user id as HTML: a link to the user's home page for a viewer with
// capability j when a wiki page of that name exists, else the escaped id.
std::string user_link_html(const char* user);

// Writes text and a newline to a new temporary file; its path goes into
// path (size bytes).  0 on success; 1 on failure (path emptied, no file
// left behind; a path that would not fit is a failure).  The caller
// deletes the file.
int write_temp_file(const char* text, char* path, int size);

// Writes a <pre> block with the context diff of two texts.  Ends the page
// with an error page when temporary files or diff fail.
void text_diff(int context, const char* old_text, const char* new_text);

// Custom-markup formatter expansion: element is the whole "{...}" text.
// With strip_quotes the result is a shell command in which every value is
// quoted for its position (see frame/shell.h).
std::string expand_formatter(bool strip_quotes, const char* formatter, const char* element,
                             std::size_t element_length, const char* block, std::size_t block_length);
// Runs a program markup and writes its output through filter_html; block
// (may be null) becomes the program's standard input.
void run_markup_program(const std::string& command, const char* block, std::size_t block_length);

// Shares the renderer's database answers (wiki pages, tickets, check-ins,
// markups, users' home pages) across every render made while it lives, so
// a listing page of many rows asks for each ticket or page once.  Hold it
// only where the page itself writes nothing between its renders.
class markup_lookup_scope {
 public:
  markup_lookup_scope();
  ~markup_lookup_scope();
  markup_lookup_scope(const markup_lookup_scope&) = delete;
  markup_lookup_scope& operator=(const markup_lookup_scope&) = delete;

 private:
  void* own_;
};

// Under a markup_lookup_scope: answers in one query each what the renders
// of a listing will ask for: whether the wiki pages `pages` exist (a
// user's home page is the page named after the user), and the tickets
// ("#N") and check-ins ("[N]") that `texts` name.  Numbers that name
// nothing are remembered as absent; without a scope it does nothing.
void markup_preload(const std::vector<std::string>& pages, const std::vector<std::string>& texts);

// Forgets the per-process highest ticket and check-in numbers (tests).
void markup_forget_cache();
