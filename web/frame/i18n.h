// Page texts.  Every text that a page shows is written as _("...") so that
// the Simplified-Chinese build can show its own text in its place; N_()
// marks a text for the catalogue where it is looked up later with _().
#pragma once

const char* cw_tr(const char* text);

#define _(s) cw_tr(s)
#define N_(s) (s)
