// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_chngedit() { page_not_built(); }
void page_chngview() { page_not_built(); }
void page_inspect() { page_not_built(); }
void page_msedit() { page_not_built(); }
void page_msnew() { page_not_built(); }
void page_patchset() { page_not_built(); }
void page_taghints() { page_not_built(); }
