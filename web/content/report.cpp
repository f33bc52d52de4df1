// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_reportlist() { page_not_built(); }
void page_rptedit() { page_not_built(); }
void page_rptnew() { page_not_built(); }
void page_rptsql() { page_not_built(); }
void page_rptview() { page_not_built(); }
