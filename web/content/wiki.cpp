// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_wiki() { page_not_built(); }
void page_wiki_txt() { page_not_built(); }
void page_wikidel() { page_not_built(); }
void page_wikidodel() { page_not_built(); }
void page_wikiedit() { page_not_built(); }
void page_wikihints() { page_not_built(); }
void page_wikitoc() { page_not_built(); }
