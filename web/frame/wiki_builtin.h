// The built-in wiki pages that init and wikiinit install.
#pragma once

struct wiki_builtin_page {
  const char* name;
  const char* text;
};

// The table of built-in pages, ended by an entry with a null name.
extern const wiki_builtin_page k_wiki_builtin_pages[];

// The same pages in Simplified Chinese (a null name ends the table).
extern const wiki_builtin_page k_wiki_builtin_pages_zh[];

// The pages this build installs: the English table, or in the
// Simplified-Chinese build each page's Chinese text (the English one for
// a page without a Chinese text).
const wiki_builtin_page* wiki_builtin_pages_of_build();

// For each built-in page whose newest stored version is missing, empty or
// differs from the built-in text, stores the built-in text as a new
// version: now (or one second before the newest stored version when that
// lies at or after now, so two loads in one second cannot collide), by
// "setup", with an empty address, locked except WikiIndex.  Runs in the
// caller's transaction.  Returns the number of versions added.
int wiki_builtin_load(const wiki_builtin_page* pages = k_wiki_builtin_pages);
