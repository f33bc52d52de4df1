#include "frame/page.h"

std::string csrf_token() { return ""; }
void csrf_field() {}
std::string csrf_query() { return ""; }
bool csrf_check() { return true; }
