// Administrative listing of throttled addresses.
#include "frame/throttle.h"

void page_info_throttle() {}
