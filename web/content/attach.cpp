// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_attach_add() { page_not_built(); }
void page_attach_del() { page_not_built(); }
void page_attach_get() { page_not_built(); }

#include "content/attach.h"

int attachment_list(const char* owner, const char* before, const char* after) { return 0; }
// The dispatcher's name-addressed setup attachment (declared in frame/dispatch.h).
void attachment_send(const std::string& atn) { page_not_built(); }
