// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_dir() { page_not_built(); }
void page_dirview() { page_not_built(); }
void page_filediff() { page_not_built(); }
void page_fileview() { page_not_built(); }
void page_getfile() { page_not_built(); }
void page_rlog() { page_not_built(); }
