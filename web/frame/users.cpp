// The user list and the user editor.
#include "frame/auth.h"

void page_userlist() {}
void page_useredit() {}
