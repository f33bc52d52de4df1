// Captcha, honeypot and stopper pages.
#include "frame/throttle.h"

void captcha_pass_set() {}
void captcha_pass_clear() {}
void page_captcha() {}
void page_honeypot() {}
void page_stopper() {}
