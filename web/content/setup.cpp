// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_setup() { page_not_built(); }
void page_setup_attach() { page_not_built(); }
void page_setup_backup() { page_not_built(); }
void page_setup_chng() { page_not_built(); }
void page_setup_diff() { page_not_built(); }
void page_setup_enum() { page_not_built(); }
void page_setup_interface() { page_not_built(); }
void page_setup_log() { page_not_built(); }
void page_setup_markup() { page_not_built(); }
void page_setup_markupedit() { page_not_built(); }
void page_setup_newtkt() { page_not_built(); }
void page_setup_repository() { page_not_built(); }
void page_setup_style() { page_not_built(); }
void page_setup_throttle() { page_not_built(); }
void page_setup_timeline() { page_not_built(); }
void page_setup_udef() { page_not_built(); }
void page_setup_user() { page_not_built(); }
