// The custom wiki markups: their list and their editor.
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/markup.h"
#include "content/setup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/shell.h"

// Lists the markups by name, each linked to page_setup_markupedit, which does all the changing;
// this page only reads.
void page_setup_markup() {
  setup_menu("setup_markup", "CvswickAdminMarkup");
  page_add_action("setup_markupedit", _("Add Markup"));
  page_header(_("Custom Wiki Markup"));
  db_result r = db_query("SELECT markup, description FROM markup ORDER BY markup;");
  out_printf("<h2>%h</h2>\n<dl>\n", _("Custom Markup Rules"));
  for (std::size_t k = 0; k < r.rows(); ++k) {
    // The name is written twice in different forms: %t for the query of the link, %h for the text
    // of the page.
    out_printf("<dt><a href=\"setup_markupedit?m=%t\">%h</a></dt>\n", r.at(k, 0), r.at(k, 0));
    if (r.at(k, 1).empty()) {
      out_printf("<dd>%h</dd>\n", _("(no description)"));
    } else {
      out_printf("<dd>");
      // The description is wiki text, so it goes through the renderer and is not printed with %h.
      // Markup used in it takes effect here.
      render_markup(r.at(k, 1).c_str(), nullptr, nullptr);
      out_printf("</dd>\n");
    }
  }
  out_printf("</dl>\n");
  page_footer();
  reply_send_and_exit();
}

namespace {

void write_notes() {
  // This text is itself a format, so a percent sign meant for the reader must be doubled: '%%k' is
  // shown as '%k'.
  out_printf(_("<p><b>Security:</b> a program formatter runs a command on the server with the "
               "rights of the web server, for every visitor who views a page using the markup. "
               "Enclose every substitution in single quotes (<tt>'%%k'</tt>): quotes and backslashes "
               "are removed from the substituted text, so a quoted substitution is always one word "
               "of the command.</p>\n"));
  // The letters, apart from "%%", are the same nine that page_setup_markupedit passes to
  // shell_template_check. A new substitution has to be added in both places. The codes are printed
  // as arguments and not as formats, so their percent signs need no doubling here.
  static const char* const codes[][2] = {
      {"%m", N_("the markup name")},
      {"%k", N_("the key: the first word after the markup name")},
      {"%a", N_("the arguments: the text after the key (empty when there is none)")},
      {"%x", N_("the arguments, or the key when there are no arguments")},
      {"%b", N_("the block between the markup and its end (block types)")},
      {"%r", N_("the repository root")},
      {"%n", N_("the project name")},
      {"%u", N_("the current user")},
      {"%c", N_("the current user's capabilities")},
      {"%%", N_("a percent sign")},
  };
  out_printf("<table>\n");
  for (const auto& c : codes) out_printf("<tr><td><tt>%h</tt></td><td>%h</td></tr>\n", c[0], _(c[1]));
  out_printf("</table>\n");
  out_printf(_("<p>A program runs with the request's CGI environment (REQUEST_URI, QUERY_STRING, "
               "REMOTE_ADDR, HTTP_USER_AGENT and the others that are set).</p>\n"
               "<ul>\n<li><b>Markup</b>: the formatter is HTML written where <tt>{name key args}</tt> "
               "stands.</li>\n"
               "<li><b>Block</b>: as Markup, for a block that starts with <tt>{name key args}</tt> "
               "and ends with <tt>{endname}</tt>.</li>\n"
               "<li><b>Program Markup</b>: the formatter is a command; what it writes to its "
               "standard output is the HTML shown.</li>\n"
               "<li><b>Program Block</b>: as Program Markup, with the block on the command's "
               "standard input.</li>\n</ul>\n"
               "<p>The descriptions are listed by the <tt>{markups}</tt> element, so that writers "
               "can see which markups exist.</p>\n"));
}

}  // namespace

// One handler serves several requests, told apart by their parameters and tested in this order:
// "can" cancels, "ok" deletes, "del" asks for confirmation, "u" saves. Otherwise it shows the
// editor, empty or filled from the row named by m.
void page_setup_markupedit() {
  const char* m = form_param("m");
  std::string name = m ? m : "";
  // Tested first, so cancelling leaves before anything can be written.
  if (form_param("can")) reply_redirect("setup_markup");
  // Asked once and used for both the delete and the save. When the answer is no, control falls
  // through to a form, and setup_form_begin shows the refusal there.
  bool may_change = setup_may_change();
  std::string message;
  if (form_param("ok") && !name.empty() && may_change) {
    db_execute("DELETE FROM markup WHERE markup='%q';", name);
    reply_redirect("setup_markup");
  }
  // Reached by the Delete link, which is a plain GET. It changes nothing and only offers a form
  // whose "ok" button posts the real delete.
  if (form_param("del") && !name.empty()) {
    setup_menu("setup_markupedit", "CvswickAdminMarkup");
    page_header(_("Custom Wiki Markup"));
    out_printf(_("<p>Are you sure you want to delete markup <b>%h</b>?</p>\n"), name);
    setup_form_begin("setup_markupedit");
    out_printf("<input type=\"hidden\" name=\"m\" value=\"%h\">\n", name);
    out_printf("<input type=\"submit\" name=\"ok\" value=\"%h\">\n", _("Yes, Delete"));
    out_printf("<input type=\"submit\" name=\"can\" value=\"%h\">\n</form>\n", _("No, Cancel"));
    page_footer();
    reply_send_and_exit();
  }
  const char* t = form_param("t", "0");
  const char* f = form_param("f", "");
  const char* d = form_param("d", "");
  // The type must be a single digit from 0 to 3: "2" gives 2, while "7", "12" and "" give -1,
  // which the save below refuses.
  int type = t[0] >= '0' && t[0] <= '3' && t[1] == 0 ? t[0] - '0' : -1;
  if (form_param("u") && may_change) {
    if (name.empty() || !*f) {
      message = _("A markup needs a name and a formatter.");
    } else if (type < 0) {
      message = _("Unknown markup type.");
    } else if ((type == 1 || type == 3) &&
               !(message = shell_template_check(f, {"m", "k", "a", "x", "b", "r", "n", "u", "c"})).empty()) {
      // A program markup's command is refused as a whole; the form keeps it.
    } else {
      // Types 0 and 2 get here without a look at the formatter, since it is HTML. Types 1 and 3
      // hold a command and get here only if shell_template_check returned an empty text; otherwise
      // its text is already in message and is shown above the form.
      db_execute("REPLACE INTO markup(markup,type,formatter,description) VALUES('%q',%d,'%q','%q');", name, type,
                 f, d);
      reply_redirect("setup_markup");
    }
  }
  // Starts from the posted values, so a save that was refused shows what the user typed and not
  // the stored row.
  std::string formatter = f, description = d;
  // Without "u" the page was opened by a link, so the stored row fills the form. If no row has
  // this name, the form is empty except for the name.
  if (!form_param("u") && !name.empty()) {
    db_result r = db_query("SELECT type, formatter, description FROM markup WHERE markup='%q'", name);
    if (r.rows()) {
      type = std::atoi(r.at(0, 0).c_str());
      formatter = r.at(0, 1);
      description = r.at(0, 2);
    }
  }
  setup_menu("setup_markupedit", "CvswickAdminMarkup");
  page_add_action("setup_markup", _("Cancel"));
  if (!name.empty()) {
    // del=1 leads to the confirmation above. The name is encoded with %t because it goes into a
    // query.
    std::string del = text_printf("setup_markupedit?m=%t&del=1", name);
    page_add_action(del.c_str(), _("Delete"));
  }
  page_header(_("Custom Wiki Markup"));
  if (!message.empty()) setup_message(message);
  out_printf("<table cellpadding=\"10\"><tr><td valign=\"top\">\n");
  setup_form_begin("setup_markupedit");
  // Tells a submitted editor from a link that merely carries m; without it nothing would ever be
  // saved.
  out_printf("<input type=\"hidden\" name=\"u\" value=\"1\">\n");
  out_printf("<p><label for=\"f-m\">%h</label> <input type=\"text\" id=\"f-m\" name=\"m\" value=\"%h\" size=\"12\">\n",
             _("Markup Name:"), name);
  out_printf("<select name=\"t\" size=\"1\" aria-label=\"%h\">\n", _("Type"));
  // The order is that of the menu, not of the numbers. Each option carries its number, so the
  // order may change but the numbers may not: they are stored, and 1 and 3 are the types whose
  // formatter is checked as a command. For type -1 no option is selected.
  const std::pair<int, const char*> types[] = {
      {0, N_("Markup")}, {2, N_("Block")}, {1, N_("Program Markup")}, {3, N_("Program Block")}};
  for (const auto& ty : types)
    out_printf("<option value=\"%d\"%s>%h</option>\n", ty.first, ty.first == type ? " selected" : "", _(ty.second));
  out_printf("</select></p>\n");
  out_printf("<p><label for=\"f-f\">%h</label><br><textarea id=\"f-f\" name=\"f\" rows=\"4\" cols=\"60\">%h</textarea></p>\n",
             _("Formatter:"), formatter);
  out_printf("<p><label for=\"f-d\">%h</label><br><textarea id=\"f-d\" name=\"d\" rows=\"4\" cols=\"60\">%h</textarea></p>\n",
             _("Description:"),
             description);
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Set"));
  out_printf("</td><td valign=\"top\">\n");
  // Placed in the second table cell, so the list of substitutions stands beside the formatter
  // field.
  write_notes();
  out_printf("</td></tr></table>\n");
  page_footer();
  reply_send_and_exit();
}
