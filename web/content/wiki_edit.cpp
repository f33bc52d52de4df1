// The wiki editor: forced preview, page locking, home pages.
#include <cstring>
#include <string>

#include "content/attach.h"
#include "content/markup.h"
#include "content/spam_check.h"
#include "content/wiki.h"
#include "content/wiki_internal.h"
#include "content/wiki_model.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"

// Handles every step of editing in one function: it settles the page name, checks the right to
// edit, applies a lock change, then saves or falls through to draw the editor again. A failed step
// leaves a text in message, which blocks the steps after it and is shown above the form, so the
// visitor's text is not lost.
void page_wikiedit() {
  std::string requested = form_param("p", "");
  // A name that is not a page the visitor may name here is replaced by
  // WikiIndex; such a request only shows the editor, it never saves text
  // meant for another page.
  std::string name;
  bool home = false;
  // The own home page comes first because it may not exist yet. Somebody else's home page is
  // accepted by this route only for a, and only once it exists.
  if (is_my_home_page(requested)) {
    name = requested;
    home = true;
  } else if (g_user.has('a') && is_home_page(requested)) {
    name = requested;
    home = true;
  } else if (is_wikiword(requested)) {
    name = requested;
  } else {
    name = "WikiIndex";
  }
  bool substituted = name != requested;
  bool my_home = is_my_home_page(name);
  if (!home && !my_home && is_home_page(name)) home = true;

  db_result r = db_query("SELECT invtime, locked, who, ipaddr, text FROM wiki WHERE name=%Q ORDER BY invtime LIMIT 1",
                         name);
  bool exists = !r.empty();
  bool locked = exists && r.at(0, 1) == "1";
  std::string newest_text = exists ? r.at(0, 4) : std::string();

  // Home pages are edited by their owner and administrators only.
  if (!wiki_may_edit(name, locked))
    reply_redirect(text_printf("wiki?p=%t", name).c_str());

  std::string message;
  const char* x = form_param("x");
  bool may_write = !substituted;
  if (may_write && g_user.has('a') && exists && form_param("lock")) {
    if (csrf_check()) {
      // The button names the state the editor offered; when another
      // administrator changed the lock meanwhile, that state still holds.
      const char* button = form_param("lock");
      if (std::strcmp(button, _("Lock Page")) == 0)
        locked = true;
      else if (std::strcmp(button, _("Unlock Page")) == 0)
        locked = false;
      else
        locked = !locked;
      // Sets the lock on all versions of the page. Readers take it from the newest one, and
      // wiki_save copies it to the next.
      db_execute("UPDATE wiki SET locked=%d WHERE name=%Q", locked ? 1 : 0, name);
    } else {
      message = _("This request did not come from this site's own form, so nothing was changed. Please try again.");
    }
  }
  // Without x this is a first visit and the editor starts from the stored text. Cleaning happens
  // before the comparison below, so a change of trailing blanks alone does not count as an edit.
  std::string text = wiki_clean_text(x ? x : newest_text.c_str());
  // Unchanged text goes back to the page without a new version, for a preview as well. It is also
  // how a lock change with untouched text ends; after a failed token check, message is set and the
  // editor stays.
  if (may_write && x && exists && text == newest_text && message.empty())
    reply_redirect(text_printf("wiki?p=%t", name).c_str());

  if (may_write && x && form_param("submit") && message.empty()) {
    // A true result means the text is refused, with the reason put in message.
    if (!spam_check(newest_text.c_str(), text.c_str(), &message)) {
      if (csrf_check()) {
        try {
          // Must be alive during the save: a busy database is expected to surface as db_busy,
          // which the handler below turns into a 503 with the editor and its text still on the
          // page.
          db_busy_scope busy;
          const char* addr = cgi_env("REMOTE_ADDR");
          wiki_save(name, text, g_user.id, addr ? addr : "", g_user.has('a') || my_home);
          reply_redirect(text_printf("wiki?p=%t", name).c_str());
        } catch (const db_busy&) {
          reply_set_status(503, "Service Unavailable");
          message = db_busy_message();
        }
      } else {
        message =
            _("This request did not come from this site's own form, so nothing was saved. Please try again.");
      }
    }
  }

  bool preview = form_param("preview") != nullptr;
  page_standard_menu(nullptr, nullptr);
  page_add_help("CvswickWiki");
  page_add_action(text_printf("wiki?p=%t", name).c_str(), _("Cancel"));
  page_header(_("Edit Wiki %s"), name);
  out_printf(_("<h2>Edit: \"%h\"</h2>\n"), split_wikiword(name));
  out_printf("<form action=\"wikiedit\" method=\"POST\">\n");
  csrf_field("wikiedit");
  out_printf("<input type=\"hidden\" name=\"p\" value=\"%h\">\n", name);
  if (!message.empty()) out_printf("<p><span class=\"error\">%h</span></p>\n", message);
  // A preview leaves out the hints at the foot of the page, so its link has to go to the separate
  // hints page instead of the local anchor.
  if (preview)
    out_printf(_("<p id=\"l-x\">Make changes to the document text below.  See the <a href=\"wikihints\">formatting hints</a> for help.</p>\n"));
  else
    out_printf(_("<p id=\"l-x\">Make changes to the document text below.  See the <a href=\"#formatting\">formatting hints</a> below for help.</p>\n"));
  out_printf("<textarea aria-labelledby=\"l-x\" name=\"x\" rows=\"30\" cols=\"80\" wrap=\"physical\">%h</textarea>\n<p>\n", text);
  if (g_user.has('a') && exists) {
    if (locked) {
      // The labels must stay the same as those compared with the lock parameter above; an unknown
      // label just flips the lock.
      out_printf("<input type=\"submit\" name=\"lock\" value=\"%h\">\n", _("Unlock Page"));
      out_printf(_("This page is locked: only administrators can change it.<br>\n"));
    } else {
      out_printf("<input type=\"submit\" name=\"lock\" value=\"%h\">\n", _("Lock Page"));
      out_printf(_("This page is unlocked: anyone who may write the wiki can change it.<br>\n"));
    }
  }
  // Offered only with a preview, which makes the visitor look at the result before saving.
  if (preview) out_printf("<input type=\"submit\" name=\"submit\" value=\"%h\">\n", _("Submit Changes As Shown"));
  out_printf("<input type=\"submit\" name=\"preview\" value=\"%h\">\n</p>\n</form>\n", _("Preview Your Changes"));
  if (preview) {
    out_printf(_("<p>The following is what the page will look like:</p>\n"));
    out_printf("<table border=1 cellpadding=10 width=\"100%%\"><tr><td>\n");
    render_markup(text.c_str(), nullptr, name.c_str());
    out_printf("</td></tr></table>\n");
  }
  attachment_list(name.c_str(), _("<hr><h3>Attachments:</h3>\n"), "");
  if (!preview) {
    out_printf("<a name=\"formatting\"></a>\n<hr>\n<h2>%s</h2>\n", _("Formatting Hints"));
    markup_hints();
  }
  page_footer();
}
