// Attachments of tickets, wiki pages and the setup area.
#pragma once

// Writes the list of attachments of an owner (a ticket number, a wiki page
// name, or "0" for the setup area) between the texts before and after, when
// there are any and the visitor may view that owner's attachments.  Returns
// the number of attachments listed (0 also when the visitor may not view
// them).
int attachment_list(const char* owner, const char* before, const char* after);
