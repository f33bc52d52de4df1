// The GIT back end: fills the back-end record.
#include "frame/context.h"

void git_backend_install(scm_backend_t& b) {
  b = scm_backend_t{};
  b.name = "git";
  b.title = "GIT";
  b.module_prefix_ok = false;
}
