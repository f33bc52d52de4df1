// The Subversion back end: fills the back-end record.
#include "frame/context.h"

void svn_backend_install(scm_backend_t& b) {
  b = scm_backend_t{};
  b.name = "svn";
  b.title = "Subversion";
  b.module_prefix_ok = false;
}
