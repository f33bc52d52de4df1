// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_timeline() { page_not_built(); }
void page_timeline_rss() { page_not_built(); }
void page_index_rss() { page_not_built(); }
