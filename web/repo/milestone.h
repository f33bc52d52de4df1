// The milestone editor shared by msnew, msedit and chngedit.
#pragma once

#include <string>

// The editor for milestone cn (0: a new one): confirmation and deletion,
// saving, or the form.
void milestone_editor(int cn);
// A milestone comment as stored: leading blank lines, the trailing white
// space of every line and of the whole text removed.
std::string milestone_clean_message(const char* text);
