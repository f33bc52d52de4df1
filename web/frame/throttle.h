// Abuse throttling, captcha and honeypot.
#pragma once

#include <string>

bool throttle_check(bool deny, bool force_captcha);
void throttle_penalize();
// Null (false) when acceptable, else sets *message.
bool spam_check(const char* old_text, const char* new_text, std::string* message);
void captcha_pass_set();
void captcha_pass_clear();

void page_captcha();
void page_honeypot();
void page_stopper();
void page_info_throttle();
