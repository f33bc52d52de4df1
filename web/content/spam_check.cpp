// The spam check of anonymous edits: forbidden keywords and the number of
// external links an edit adds.  It lives above the frame because a link is
// what the wiki markup recognises as one.
#include "content/spam_check.h"

#include <string>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/throttle.h"

int count_external_links(const char* text) {
  int n = 0;
  if (!text) return 0;
  const char* p = text;
  while (*p) {
    if (*p == 'f' || *p == 'h' || *p == 'm') {
      int len = url_length(p);
      if (len > 0) {
        n++;
        p += len;
        continue;
      }
    }
    p++;
  }
  return n;
}

bool spam_check(const char* old_text, const char* new_text, std::string* message) {
  if (!g_user.anonymous) return false;
  if (!old_text) old_text = "";
  if (!new_text) new_text = "";

  int max_score = config_get_int("keywords_max_score", 0);
  std::string keywords = config_get("keywords", "");
  if (max_score != 0 && !keywords.empty()) {
    db_register_functions();
    if (db_exists("SELECT 1 WHERE search('%q','%q')>%d", keywords, new_text, max_score)) {
      throttle_penalize();
      if (message) *message = _("Forbidden keywords!");
      return true;
    }
  }

  int max_links = config_get_int("max_links_per_edit", 0);
  if (max_links == 0) return false;
  if (count_external_links(new_text) - count_external_links(old_text) >= max_links) {
    throttle_penalize();
    if (message) *message = _("Too many external links for one edit!");
    return true;
  }
  return false;
}
