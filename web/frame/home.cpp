// The home page and the main index.
#include "frame/auth.h"

void page_index() {}
