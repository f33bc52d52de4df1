// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_tktappend() { page_not_built(); }
void page_tktedit() { page_not_built(); }
void page_tkthistory() { page_not_built(); }
void page_tktnew() { page_not_built(); }
void page_tktundo() { page_not_built(); }
void page_tktview() { page_not_built(); }

#include "content/ticket.h"

void ticket_notify(int, int, int, int) {}
