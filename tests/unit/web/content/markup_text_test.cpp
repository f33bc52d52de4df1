// Rendering markup into a text: the reply built so far stays untouched, and
// links follow the absolute-link prefix as they do on the reply.
#include "content/markup_text.h"

#include "markup_test_fixture.h"

namespace {

using markup_test::MarkupDb;
using markup_test::render;

TEST_F(MarkupDb, RenderToTextKeepsTheReply) {
  reply_reset();
  out_printf("<head>");
  std::string text = render_markup_to_text("see #12 and [7]");
  EXPECT_EQ(reply_take_body(), "<head>");
  EXPECT_EQ(text, render("see #12 and [7]"));
  EXPECT_NE(text.find("tktview?tn=12"), std::string::npos) << text;

  link_prefix_set("http://example.org/p");
  text = render_markup_to_text("see #12");
  link_prefix_set(nullptr);
  EXPECT_NE(text.find("href=\"http://example.org/p/tktview?tn=12\""), std::string::npos) << text;
  EXPECT_EQ(render_markup_to_text(nullptr), "");
}

}  // namespace
