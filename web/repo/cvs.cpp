// The CVS back end: fills the back-end record.
#include "frame/context.h"

void cvs_backend_install(scm_backend_t& b) {
  b = scm_backend_t{};
  b.name = "cvs";
  b.title = "CVS";
  b.module_prefix_ok = true;
}
