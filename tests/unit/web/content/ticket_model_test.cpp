// The ticket model over a real project database: its field table matches
// the schema, reads give every stored value, writes record exactly the
// fields that changed, and remarks and new tickets are stored as the
// pages store them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/ticket_model.h"
#include "frame/auth.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

// Runs the ticket model in-process on a project database that holds one ticket, number 7, and
// checks results both through the model and through SQL. ticket_read yields the values in an order
// that ticket_field_index gives by name; ticket_apply compares an old and a new set of them,
// updates the ticket row and adds rows to tktchng, which ticket_history reads back. The
// connection, the project name and g_user are global, so SetUp names the project before the first
// statement and TearDown closes the connection.
class TicketModel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "p");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    g_command = "update";
    g_project_name = dir.file("p");
    db_execute("INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title,description,remarks,extra2)"
               " VALUES(7,'code','new',1000,1000,'bob','Crash','It crashes.','','kept');");
  }
  void TearDown() override { db_close(); }
  std::string q(const std::string& sql) { return cwtest::query_rows(sql); }
  cwtest::temp_dir dir;
};

// A field of the table without its column (a forgotten schema step) or a
// column the edit form does not know fails here.
TEST_F(TicketModel, EveryFieldIsAColumnOfTheTicketTable) {
  // The names come one to a line, so the line end in the searches below keeps a name from matching
  // the start of a longer one.
  std::string columns = cwtest::sqlite(dir.file("p.db"), "SELECT name FROM pragma_table_info('ticket');");
  for (const ticket_field& f : ticket_fields)
    EXPECT_NE(columns.find(std::string(f.name) + "\n"), std::string::npos) << f.name;
  for (const char* c : {"tn", "origtime", "changetime"}) EXPECT_NE(columns.find(std::string(c) + "\n"), std::string::npos);
}

TEST_F(TicketModel, ReadGivesEveryStoredValue) {
  std::optional<ticket_row> t = ticket_read(7);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tn, 7);
  EXPECT_EQ(t->origtime, 1000);
  EXPECT_EQ(t->value("title"), "Crash");
  EXPECT_EQ(t->value("owner"), "bob");
  EXPECT_EQ(t->value("extra2"), "kept");  // stored, though no name is set for it
  EXPECT_EQ(t->value("nosuch"), "");
  EXPECT_FALSE(ticket_read(8));
}

TEST_F(TicketModel, ApplyRecordsOnlyTheFieldsInUseThatChanged) {
  std::vector<std::string> old_values = ticket_read(7)->values, new_values = old_values;
  new_values[static_cast<std::size_t>(ticket_field_index("status"))] = "active";
  new_values[static_cast<std::size_t>(ticket_field_index("title"))] = "Crash on start";
  new_values[static_cast<std::size_t>(ticket_field_index("extra2"))] = "changed";  // not in use: ignored
  // The caller holds the transaction, so the ticket row and its history rows are committed
  // together.
  db_begin_immediate();
  ticket_write_result w = ticket_apply(7, old_values, new_values, "carol", 2000);
  db_commit();
  EXPECT_GT(w.first, 0);
  // first and last are ids of history rows: two changed fields in use give two consecutive ids.
  EXPECT_EQ(w.last, w.first + 1);
  EXPECT_EQ(q("SELECT status, title, extra2, changetime FROM ticket WHERE tn=7"), "active|Crash on start|kept|2000\n");
  EXPECT_EQ(q("SELECT user, chngtime, fieldid, oldval, newval FROM tktchng ORDER BY ROWID"),
            "carol|2000|status|new|active\ncarol|2000|title|Crash|Crash on start\n");
  std::vector<ticket_change> h = ticket_history(7);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].id, w.first);
  EXPECT_EQ(h[1].new_value, "Crash on start");

  // The same values again change nothing.
  db_begin_immediate();
  // Equal sets write no history row, so first is 0, and changetime stays at 2000 rather than
  // moving to 3000.
  w = ticket_apply(7, new_values, new_values, "carol", 3000);
  db_commit();
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(q("SELECT changetime FROM ticket WHERE tn=7"), "2000\n");
}

TEST_F(TicketModel, RemarksAreAppendedUnderADatedHeading) {
  std::optional<long long> id = ticket_append_remark(7, "First look.", "carol", 2000);
  ASSERT_TRUE(id);
  id = ticket_append_remark(7, "  verbatim\n  text", "dave", 3000);
  ASSERT_TRUE(id);
  std::string remarks = ticket_read(7)->value("remarks");
  std::string first = "_" + time_text("%Y-%b-%d %H:%M:%S", 2000, false) + " by carol:_ {linebreak}\nFirst look.";
  // A text that starts with blanks gets an empty line after the heading instead of {linebreak}.
  // The ---- line separates remarks, so the first one, added to an empty field, has none.
  std::string second = "_" + time_text("%Y-%b-%d %H:%M:%S", 3000, false) + " by dave:_\n\n  verbatim\n  text";
  EXPECT_EQ(remarks, first + "\n\n----\n" + second);
  EXPECT_EQ(q("SELECT count(*) FROM tktchng WHERE tn=7 AND fieldid='remarks'"), "2\n");
  EXPECT_FALSE(ticket_append_remark(99, "x", "carol", 2000));
}

// With 7 the highest number, the new ticket is 8. The name passed in becomes the owner, and
// extra[0] is stored as extra1; derivedfrom and extra2, left unset here, are stored as NULL.
TEST_F(TicketModel, CreateNumbersTheTicketAfterTheHighest) {
  ticket_new_values v;
  v.title = "New one";
  v.type = "code";
  v.severity = "2";
  v.priority = "3";
  v.extra[0] = "x";
  int tn = ticket_create(v, "erin", 5000);
  EXPECT_EQ(tn, 8);
  EXPECT_EQ(q("SELECT title, owner, status, origtime, severity, derivedfrom IS NULL, extra1, extra2 IS NULL "
              "FROM ticket WHERE tn=8"),
            "New one|erin|new|5000|2|1|x|1\n");
}

// The contact field is stricter than the title: r alone does not show it, and an anonymous visitor
// with w may write it but not read it.
TEST_F(TicketModel, RightsToReadAndWriteAField) {
  struct row {
    const char* field;
    const char* caps;
    bool anonymous;
    bool readable, writable;
  } rows[] = {
      {"title", "r", false, true, false},   {"title", "rw", false, true, true},
      {"title", "", false, false, false},   {"contact", "rw", false, true, true},
      {"contact", "rw", true, false, true}, {"contact", "r", false, false, false},
  };
  for (const row& r : rows) {
    g_user = visitor_t();
    g_user.anonymous = r.anonymous;
    for (const char* c = r.caps; *c; ++c) g_user.caps[*c - 'a'] = true;
    const ticket_field& f = ticket_fields[ticket_field_index(r.field)];
    EXPECT_EQ(ticket_field_readable(f), r.readable) << r.field << " " << r.caps << " " << r.anonymous;
    EXPECT_EQ(ticket_field_writable(f), r.writable) << r.field << " " << r.caps << " " << r.anonymous;
  }
  g_user = visitor_t();
}

}  // namespace
