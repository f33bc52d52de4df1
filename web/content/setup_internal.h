// Helpers shared by the setup pages.
#pragma once

#include <string>

// Adds "Main Setup Menu" and the help link (null: none) after the
// standard menu for the page.
void setup_menu(const char* page, const char* help);
// True when a posted change may be applied: a POST whose anti-forgery
// token (for a logged-in visitor) is present and right.  Forms carry it
// through setup_form_begin.  A refused POST is remembered: the form then
// shows the posted values (setup_shown) under the refusal message.
bool setup_may_change();
// The value a form field shows: after a refused POST the posted one (when
// posted), else the stored one.
std::string setup_shown(const char* param, const std::string& stored);
// The same for a check box: after a refused POST, whether it was posted.
bool setup_shown_flag(const char* param, bool stored);
// Writes <form> posting to the page, with the anti-forgery field; before
// the first form of a page whose POST was refused, the refusal message.
void setup_form_begin(const char* page);
// Stores value under key when it differs from the current value; empties
// the configuration cache after a write.  Returns true when written.
bool setup_write(const char* key, const std::string& value);
// Deletes the key (and empties the cache) when it is set.
void setup_unset(const char* key);
// A red message paragraph (escaped).
void setup_message(const std::string& text);
// Text without leading and trailing white space.
std::string setup_trim(const std::string& text);
