// Attachments of tickets, wiki pages and the setup area.
#pragma once

#include <string>

// Writes the list of attachments of an owner (a ticket number, a wiki page
// name, or "0" for the setup area) between the texts before and after, when
// there are any and the visitor may view that owner's attachments.  Returns
// the number of attachments listed (0 also when the visitor may not view
// them).
int attachment_list(const char* owner, const char* before, const char* after);

// True when the current visitor may delete an attachment uploaded at `date`
// by `uploader`: capability s; or a logged-in visitor within a day of the
// upload who is the uploader, or who has capability d and the upload was
// anonymous.
bool may_delete_attachment(long long date, const char* uploader);

// ---------------------------------------------------------------- parts
// Used by the pages above and by the tests.

// What an owner key names.
enum class attach_owner { ticket, setup, wiki };
// All digits and non-zero: a ticket; all digits and zero: the setup area;
// anything else: a wiki page.
attach_owner attach_owner_kind(const char* key);
// True when the current visitor may see the attachments of that owner key:
// r for all-digit keys, j for wiki pages.
bool attach_may_view(const char* key);

// The uploaded file name without its directory part: what follows the last
// '/' or '\' that is not the name's final character.
std::string attach_strip_name(const std::string& name);
// The content type to store and send: the browser's when it has the form
// type/subtype of token characters, else application/octet-stream; an
// absent or empty one is text/plain.
std::string attach_content_type(const char* sent);
// The refusal of an upload larger than the limit, or "" when it fits (the
// limit in KB truncated, the size in KB rounded up).
std::string attach_size_message(long long size, long long limit);
