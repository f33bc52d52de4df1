// Page texts.  Every text that a page shows is written as _("...") so that
// the Simplified-Chinese build can show its own text in its place; N_()
// marks a text for the catalogue where it is looked up later with _().
#pragma once

const char* cw_tr(const char* text);
// The language of the build's texts: "en", or "zh-cn" for the
// Simplified-Chinese build (its own date formatter and status names).
const char* cw_language();

#define _(s) cw_tr(s)
#define N_(s) (s)
