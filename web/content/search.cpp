// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_search() { page_not_built(); }
