// The "About This Server" page.
#include "frame/auth.h"
#include "frame/context.h"
#include "frame/i18n.h"
#include "frame/page.h"

#ifndef CW_VERSION
// Used only when the build defines no version; page.cpp has the same fallback for its footer, so
// change both together.
#define CW_VERSION "2.0.1"
#endif

// Home must be added before page_header, which writes the menu. page_standard_menu is not called
// here, so Home joins whatever items the menu already holds.
void page_about() {
  page_add_menu("index", _("Home"));
  page_header(_("About This Server"));
  out_printf(_("<p>This website is implemented using CVSWick version %h.</p>\n"), CW_VERSION);
  out_printf(_("<p>CVSWick implements a patch-set and bug database for %h,\n"
               "with tickets, a wiki, reports and a timeline of the repository's\n"
               "history, in a single program and a single database file.</p>\n"),
             scm_backend.title);
  out_printf(_("<p>The home page of this project is <a href=\"index\">here</a>.</p>\n"));
  out_printf(_("<p>CVSWick is provided as is, without warranty of any kind.\n"
               "CVS, Subversion and Git are the work of their own makers, who\n"
               "keep their rights in them.</p>\n"));
  page_footer();
}
