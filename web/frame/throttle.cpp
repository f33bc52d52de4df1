// Per-address request load and the throttle decision.
#include "frame/throttle.h"

bool throttle_check(bool, bool) { return false; }
void throttle_penalize() {}
bool spam_check(const char*, const char*, std::string*) { return false; }
