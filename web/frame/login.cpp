// The login, logout and password-change page.
#include "frame/auth.h"

void page_login() {}
