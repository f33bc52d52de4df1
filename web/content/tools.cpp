// Pages not built yet: each answers "501 Not Implemented".
#include "frame/dispatch.h"
#include "frame/pages.h"

void page_chngtool() { page_not_built(); }
void page_dtool() { page_not_built(); }
void page_filetool() { page_not_built(); }
void page_rpttool() { page_not_built(); }
void page_tkttool() { page_not_built(); }
void page_wikitool() { page_not_built(); }
void page_setup_tools() { page_not_built(); }
void page_setup_toolsedit() { page_not_built(); }

#include "content/tools.h"

void file_tool_links(const char*, const char*, const char*, const char*) {}
void dir_tool_links(const char*, const char*) {}
void ticket_tool_links(const char*, int) {}
void chng_tool_links(const char*, int, bool) {}
void report_tool_links(const char*, int) {}
void wiki_tool_links(const char*, const char*, long long, long long) {}
