// The form-widget writers, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frame/cgi.h"

namespace {

// The form writers append to one shared reply, so the reset drops whatever an earlier case left
// there. Taking the body straight after fn() gives exactly the bytes that fn wrote.
std::string written(const std::function<void()>& fn) {
  reply_reset();
  fn();
  return reply_take_body();
}

TEST(CgiWidgets, InputExampleWithGeneratedId) {
  // An empty or null id is built from name plus value when there is a label to tie to the field,
  // so "q" and "x" give id="qx". The eighth argument, 0 here, puts the label text after the input.
  EXPECT_EQ(written([] { html_text("q", "", nullptr, 0, 0, 0, 0, 0, "x", "Find"); }),
            "<label for=\"qx\"><input type=\"text\" name=\"q\" id=\"qx\" value=\"x\"> Find</label>\n");
}

TEST(CgiWidgets, InputKindsAndAttributes) {
  // Pairs a deferred writer call with its expected bytes. The call has to run inside written(),
  // after the reset, so it is stored as a function and not as a finished string.
  struct input_case {
    std::function<void()> fn;
    const char* html;
  };
  // An attribute whose argument is empty, null or zero is left out, and so is a tabindex of -1.
  // Access keys appear for letters and digits only: 's' and '7' are written, '!' is dropped.
  // Values are escaped while labels go out as markup, which keeps <b>me</b> intact. A checkbox or
  // radio is checked when its value equals the current one, a radio with a null value writes
  // nothing, and the unknown kind 9 falls back to a text field.
  const input_case cases[] = {
      {[] { html_submit("go", "", "btn", 's', 3, "Go <now>"); },
       "<input type=\"submit\" name=\"go\" class=\"btn\" accesskey=\"s\" tabindex=\"3\" value=\"Go &lt;now&gt;\">\n"},
      {[] { html_reset("", nullptr, nullptr, '!', 0, "Reset"); }, "<input type=\"reset\" value=\"Reset\">\n"},
      {[] { html_button("b", "bid", "", '7', -1, ""); }, "<input type=\"button\" name=\"b\" id=\"bid\" accesskey=\"7\">\n"},
      {[] { html_file("f", nullptr, nullptr, 0, 0, ""); }, "<input type=\"file\" name=\"f\">\n"},
      {[] { html_hidden("tn", nullptr, "5"); }, "<input type=\"hidden\" name=\"tn\" value=\"5\">\n"},
      {[] { html_text("t", "tid", nullptr, 0, 2, 40, 80, 1, "v\"", "Title:"); },
       "<label for=\"tid\">Title: <input type=\"text\" size=\"40\" maxlength=\"80\" name=\"t\" id=\"tid\" "
       "tabindex=\"2\" value=\"v&quot;\"></label>\n"},
      {[] { html_password("pw", nullptr, nullptr, 0, 0, 20, 30, 0, "", ""); },
       "<input type=\"password\" name=\"pw\">\n"},
      {[] { html_checkbox("c", nullptr, nullptr, 0, 0, 0, "on", "on", "Check <b>me</b>"); },
       "<label for=\"con\"><input type=\"checkbox\" name=\"c\" id=\"con\" value=\"on\" checked> Check <b>me</b>"
       "</label>\n"},
      {[] { html_radio("r", nullptr, nullptr, 0, 0, 0, "a&b", "x", "A"); },
       "<label for=\"ra&amp;amp;b\"><input type=\"radio\" name=\"r\" id=\"ra&amp;amp;b\" value=\"a&amp;b\"> A"
       "</label>\n"},
      {[] { html_radio("r", nullptr, nullptr, 0, 0, 0, nullptr, "x", "A"); }, ""},
      {[] { html_input(9, "q", nullptr, nullptr, 0, 0, 0, 0, 0, "", "", nullptr); },
       "<input type=\"text\" name=\"q\">\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.fn), c.html);
}

TEST(CgiWidgets, SelectLists) {
  // The first argument is the indent: 2 puts the select at two spaces and its options at four. The
  // null entry ends the list, so "never" is not written, and an empty entry is shown as &nbsp;.
  EXPECT_EQ(written([] { html_select_list(2, "s", "b", {"a", "b", "", nullptr, "never"}); }),
            "  <select size=1 name=\"s\" id=\"f-s\">\n"
            "    <option value=\"a\">a</option>\n"
            "    <option value=\"b\" selected>b</option>\n"
            "    <option value=\"\">&nbsp;</option>\n"
            "  </select>\n");
  // Pairs are given as label, then value. The current value "<x>" matches no pair, so it is added
  // as a selected option at the top and the form can send it back unchanged. An empty label also
  // empties the value, which is why "ignored" does not appear.
  EXPECT_EQ(written([] { html_select_pairs(0, "p", "<x>", {{"One", "1"}, {"", "ignored"}, {nullptr, nullptr}}); }),
            "<select size=1 name=\"p\" id=\"f-p\">\n"
            "  <option value=\"&lt;x&gt;\" selected>&lt;x&gt;</option>\n"
            "  <option value=\"1\">One</option>\n"
            "  <option value=\"\">&nbsp;</option>\n"
            "</select>\n");
  // Table rows run the other way round, value first and then label. An empty current value that no
  // row holds also gets its own selected option at the top.
  EXPECT_EQ(written([] { html_select_table(1, "t", "", {{"v1", "L<1>"}, {"v2", ""}}); }),
            " <select size=1 name=\"t\" id=\"f-t\">\n"
            "   <option value=\"\" selected>&nbsp;</option>\n"
            "   <option value=\"v1\">L&lt;1&gt;</option>\n"
            "   <option value=\"v2\">&nbsp;</option>\n"
            " </select>\n");
}

TEST(CgiWidgets, GroupsShareTheTabCounter) {
  // Both groups number their widgets through this one counter. The radios take 1 and 2, but the
  // counter stands at 3 when the first group ends, so the checkboxes get 4 and 5 and the second
  // group leaves it at 6.
  int tab = 0;
  std::string html = written([&] {
    html_radio_group("Pick", "r", "grp", &tab, "2", {{"1", 'a', "One"}, {"2", 0, "Two"}, {nullptr, 0, "x"}});
    // With an empty legend there is no fieldset around the boxes. The empty value of c3 ends the
    // list, so c4 is not written although it is complete.
    html_checkbox_group("", nullptr, &tab,
                        {{"c1", "on", 0, "on", "C1"}, {"c2", "on", 0, "", "C2"}, {"c3", "", 0, "", "C3"},
                         {"c4", "on", 0, "", "C4"}});
  });
  EXPECT_EQ(html,
            "<fieldset class=\"grp\"><legend>Pick</legend>\n"
            "<label for=\"r1\"><input type=\"radio\" name=\"r\" id=\"r1\" accesskey=\"a\" tabindex=\"1\" "
            "value=\"1\"> One</label>\n"
            "<label for=\"r2\"><input type=\"radio\" name=\"r\" id=\"r2\" tabindex=\"2\" value=\"2\" checked> "
            "Two</label>\n"
            "</fieldset>\n"
            "<label for=\"c1on\"><input type=\"checkbox\" name=\"c1\" id=\"c1on\" tabindex=\"4\" value=\"on\" "
            "checked> C1</label>\n"
            "<label for=\"c2on\"><input type=\"checkbox\" name=\"c2\" id=\"c2on\" tabindex=\"5\" value=\"on\"> "
            "C2</label>\n");
  EXPECT_EQ(tab, 6);
  // Without a field name nothing is written, not even the fieldset for the legend.
  EXPECT_EQ(written([] { html_radio_group("L", "", nullptr, nullptr, "", {{"1", 0, "One"}}); }), "");
  // The class "c" belongs to the fieldset, so it disappears together with the empty legend. A null
  // counter leaves out tabindex.
  EXPECT_EQ(written([] { html_radio_group("", "r", "c", nullptr, "", {{"1", 0, "One"}}); }),
            "<label for=\"r1\"><input type=\"radio\" name=\"r\" id=\"r1\" value=\"1\"> One</label>\n");
}

TEST(CgiWidgets, Links) {
  // The address is a format string: %T turns the blank of "a b/c" into a plus sign and keeps the
  // slash. Link text and title are escaped, while the & between the query parameters stays as
  // given.
  EXPECT_EQ(written([] { html_link("T <1>", "i", "c", 'k', 4, "tip\"", "tktview?tn=%d&x=%T", 5, "a b/c"); }),
            "<a href=\"tktview?tn=5&x=a+b/c\" id=\"i\" class=\"c\" accesskey=\"k\" tabindex=\"4\" "
            "title=\"tip&quot;\">T &lt;1&gt;</a>\n");
  EXPECT_EQ(written([] { html_link("x", nullptr, nullptr, '-', 0, nullptr, "index"); }), "<a href=\"index\">x</a>\n");
  // A link needs both a text and an address; if either is empty, nothing is written.
  EXPECT_EQ(written([] { html_link("", nullptr, nullptr, 0, 0, nullptr, "index"); }), "");
  EXPECT_EQ(written([] { html_link("x", nullptr, nullptr, 0, 0, nullptr, ""); }), "");
}

}  // namespace
