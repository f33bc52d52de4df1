// The upgrade steps and their data conversions, run on databases made from
// the version-1.0 script, and the built-in wiki page loader.
#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/auth.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/schema.h"
#include "frame/schema_internal.h"
#include "frame/wiki_builtin.h"
#include "repo/history_hooks.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SchemaScript, FixtureIsTheProgramsVersion10Script) {
  // The script compiled into the program must equal the SQL file byte for byte, so an edit to one
  // has to be made in the other too.
  EXPECT_EQ(read_file(CVSWICK_SOURCE_DIR "/web/frame/schema-1.0.sql"), std::string(k_schema_1_0_script));
}

TEST(SchemaDecode, EscapesAndSizes) {
  // The first byte is an offset added to each decoded byte: 0x10 + 0x05 gives 0x15. 0x01 starts an
  // escape, where 01 01 stands for 0x00, 01 02 for 0x01 and 01 03 for 0x27, before the offset is
  // added. Data that ends early is filled up to the size with plain zeros, but wholly empty input
  // stays empty.
  struct { std::string in; long long size; std::string want; } cases[] = {
      {"\x10\x01\x01\x05", 2, std::string("\x10\x15", 2)},
      {"\x10\x01\x02\x01\x03", 2, std::string("\x11\x37", 2)},
      {"\xf0\x20", 1, std::string("\x10", 1)},                // wraps modulo 256
      {"\x10\x05\x01\x04\x05", 4, std::string("\x15\0\0\0", 4)},  // 0x01 0x04 ends it
      {"\x10\x05\x06\x07", 2, std::string("\x15\x16", 2)},    // at most size bytes
      {"\x10\x05\x01", 3, std::string("\x15\0\0", 3)},        // a lone escape at the end
      {"", 5, ""},
      {"\x10\x05", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(schema_attachment_decode(c.in, c.size), c.want) << c.size;
}

TEST(SchemaHistory, PreviousRevisionStep) {
  struct { const char* in; const char* want; } cases[] = {
      {"1.5", "1.4"}, {"1.10", "1.9"}, {"1.2", "1.1"}, {"1.1", ""},
      {"1.2.2.1", "1.2"}, {"1.2.2.3", "1.2.2.2"}, {"1.3.0.2", "1.3.0.1"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(history_previous_revision_step(c.in), c.want) << c.in;
}

TEST(SchemaHistory, TicketReferences) {
  // A number counts when white space or the end of the text follows it, with closing punctuation
  // allowed between: "#4)." matches, "#5)x" does not. Zero and numbers too large for an int are
  // dropped, and the order of the text is kept.
  struct { const char* msg; std::vector<int> want; } cases[] = {
      {"fix #12, see #7.", {12, 7}},
      {"#12abc a#0", {}},
      {"(#3) and #4).", {3, 4}},
      {"#3(x) #4;x", {}},
      {"#5!?\n#6\"", {5, 6}},
      {"#5)x #6 #99999999999", {6}},
      {"#", {}},
      {"##8", {8}},
  };
  for (const auto& c : cases) EXPECT_EQ(history_ticket_refs(c.msg), c.want) << c.msg;
}

TEST(SchemaPassword, FreshRandomSaltsAndStrongHashes) {
  std::string a = schema_password_hash("secret"), b = schema_password_hash("secret");
  ASSERT_EQ(a.rfind("$y$", 0), 0u) << a;
  struct crypt_data d {};
  EXPECT_EQ(std::string(crypt_r("secret", a.c_str(), &d)), a);
  EXPECT_NE(std::string(crypt_r("secretX", a.c_str(), &d)), a);
  EXPECT_NE(a, b);
  EXPECT_EQ(schema_password_hash(""), "");
}

// Gives each test a new database holding the version-1.0 tables, with the history functions hooked
// in, so that a test can add old-style rows and then run the steps over them.
class Upgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    cwtest::use_empty_database(dir_, "old");
    // The functions are matched to the hooks by position, so their order has to follow the
    // struct's fields.
    schema_set_history_hooks({history_xref_add, history_file_is_live, history_file_table_rebuild,
                              history_previous_revision_step});
    db_execute_sql(k_schema_1_0_script);
    // The script writes the configuration by SQL, past any values already cached. Tests drop the
    // cache again after changing the database directly, so that the next lookup reads what is
    // stored.
    config_drop_cache();
  }
  // Runs before dir_ is destroyed, so the database is closed by the time its directory goes.
  void TearDown() override { db_close(); }
  // Flattens a result to one string, with | between columns and ; between rows. NULL looks like an
  // empty string in it, so queries that care ask for IS NULL or typeof as well.
  std::string rows(const char* sql) {
    db_result r = db_query_sql(sql);
    std::string out;
    for (std::size_t i = 0; i < r.rows(); ++i) {
      if (i) out += ";";
      for (int c = 0; c < r.ncols; ++c) out += (c ? "|" : "") + r.at(i, c);
    }
    return out;
  }
  cwtest::temp_dir dir_;
};

TEST_F(Upgrade, FromVersion10KeepsAndConvertsData) {
  db_execute(
      "UPDATE user SET passwd='hello' WHERE id='setup';"
      "INSERT INTO user(id,name,email,passwd,notify,http,capabilities)"
      "  VALUES('bob','Bob','b@x','pw2','n','h','r'),('nopw','N',NULL,NULL,NULL,NULL,'');"
      "INSERT INTO subsyst(name) VALUES('GUI');"
      "INSERT INTO ticket(tn,type,status,origtime,changetime,derivedfrom,version,assignedto,severity,"
      "  priority,subsystem,owner,title,description,remarks,contact)"
      "  VALUES(5,'code','new',100,200,0,'1.0','al',2,'3','GUI','bob','T','D','R','c@x');"
      "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES"
      "  (1,100,'',0,'bob','fix #12, see #7.'),(2,200,'',0,'al','#12abc a#0'),(3,300,'',1,'al','#9 milestone');"
      "INSERT INTO filechng VALUES(1,'m/a.c','1.1',1,0),(2,'m/a.c','1.2',3,1),(2,'m/b.c','1.1',1,0),"
      "  (3,'m/b.c','1.2',0,0),(3,'m/b.c','1.2',5,5);");
  config_drop_cache();
  // CVS repository: a.c is live, b.c lives in the Attic.
  std::string root = dir_.file("cvsroot");
  std::system(("mkdir -p '" + root + "/m/Attic' && touch '" + root + "/m/a.c,v' '" + root + "/m/Attic/b.c,v'").c_str());
  db_execute("UPDATE config SET value=%Q WHERE name='cvsroot'", root);
  config_drop_cache();

  EXPECT_TRUE(schema_run_upgrades("cvs"));
  EXPECT_EQ(config_get("schema", ""), "2.2");
  EXPECT_EQ(rows("SELECT tn, cn FROM xref ORDER BY tn"), "7|1;12|1");
  // Passwords are hashes of the old texts (by the method of new ones); NULL stays NULL.
  struct crypt_data d {};
  std::string h = db_short_value("", "SELECT passwd FROM user WHERE id='setup'");
  ASSERT_EQ(h.rfind("$y$", 0), 0u) << h;
  EXPECT_EQ(std::string(crypt_r("hello", h.c_str(), &d)), h);
  EXPECT_EQ(rows("SELECT name, email, notify, http, capabilities, passwd IS NULL FROM user WHERE id IN ('bob','nopw') ORDER BY id"),
            "Bob|b@x|n|h|r|0;N|||||1");
  EXPECT_EQ(rows("SELECT tn,type,status,origtime,changetime,derivedfrom,version,assignedto,severity,priority,"
                 "subsystem,owner,title,contact,extra1 IS NULL,description,remarks FROM ticket"),
            "5|code|new|100|200|0|1.0|al|2|3|GUI|bob|T|c@x|1|D|R");
  EXPECT_EQ(rows("SELECT idx, name, value, color FROM enums WHERE type='subsys' ORDER BY idx"),
            "1|Unknown|Unknown|;2|GUI|GUI|");
  EXPECT_EQ(db_short_value("", "SELECT count(*) FROM enums"), "14");
  // The duplicate version keeps the earliest check-in's row; prevvers and
  // chngtype come from the revision numbers and the repository.
  EXPECT_EQ(rows("SELECT cn, filename, vers, prevvers, chngtype, nins, ndel FROM filechng ORDER BY filename, vers"),
            "1|m/a.c|1.1||1|1|0;2|m/a.c|1.2|1.1|0|3|1;2|m/b.c|1.1||1|1|0;3|m/b.c|1.2|1.1|2|0|0");
  EXPECT_EQ(rows("SELECT isdir, dir, base, lastcn FROM file ORDER BY dir, base"),
            "1||m|3;0|m|a.c|2;0|m|b.c|3");
  EXPECT_TRUE(db_exists("SELECT 1 FROM sqlite_master WHERE name='filechng_idx1'"));
  EXPECT_FALSE(db_exists("SELECT 1 FROM sqlite_master WHERE name IN ('subsyst','old_ticket','old_filechng','old_filechng2','old_file','old_chng')"));
  // Nothing more to do the second time.
  EXPECT_FALSE(schema_run_upgrades("cvs"));
}

TEST_F(Upgrade, Step12HashesAnEmptyPasswordInsteadOfFailing) {
  db_execute("INSERT INTO user(id,name,passwd,capabilities) VALUES('empty','E','','r')");
  config_drop_cache();
  EXPECT_TRUE(schema_run_upgrades("cvs", "1.2"));
  EXPECT_EQ(config_get("schema", ""), "1.2");
  std::string h = db_short_value("", "SELECT passwd FROM user WHERE id='empty'");
  ASSERT_EQ(h.rfind("$y$", 0), 0u) << h;  // plain-text passwords get the method of new ones
  struct crypt_data d {};
  EXPECT_EQ(std::string(crypt_r("", h.c_str(), &d)), h);
}

TEST_F(Upgrade, Step19ForSubversionCopiesRows) {
  ASSERT_TRUE(schema_run_upgrades("svn", "1.8"));
  // Revision 17 with predecessor 16 is not a dotted CVS number. For Subversion the stored values
  // must come through as they are, with nothing worked out again from the revision.
  db_execute("INSERT INTO filechng VALUES(4,'trunk/x','17','16',0,1,2)");
  config_drop_cache();
  schema_run_upgrades("svn");
  EXPECT_EQ(rows("SELECT * FROM filechng"), "4|trunk/x|17|16|0|1|2");
  // The default "unset" tells a key that is absent from one stored as 0.
  EXPECT_EQ(config_get("svnlastupdate", "unset"), "0");
}

TEST_F(Upgrade, Step20DecodesAttachments) {
  // Stops just before step 2.0, so that the rows below go in still encoded.
  ASSERT_TRUE(schema_run_upgrades("cvs", "1.9"));
  db_execute(
      "INSERT INTO attachment(atn,tn,size,date,user,mime,fname,description,content) VALUES"
      "  (1,5,2,100,'bob','application/octet-stream','a.bin','d',x'10010105'),"
      "  (2,5,0,100,'bob','text/plain','empty.txt',NULL,x'10');");
  config_drop_cache();
  schema_run_upgrades("cvs");
  // x'10010105' decodes with offset 0x10 to 10 15. The attachment of size 0 becomes NULL, and
  // since hex() shows NULL as an empty string, typeof is needed to see it.
  EXPECT_EQ(rows("SELECT atn, hex(content), typeof(content), fname, description FROM attachment ORDER BY atn"),
            "1|1015|blob|a.bin|d;2||null|empty.txt|");
}

TEST_F(Upgrade, Step20RefusesASizeTheDatabaseCannotStore) {
  ASSERT_TRUE(schema_run_upgrades("cvs", "1.9"));
  // A damaged size field: no buffer of that size is made, the step fails
  // with its own message and the version stays where it was.
  db_execute("INSERT INTO attachment(atn,tn,size,content) VALUES(1,5,2000000000,x'1005')");
  config_drop_cache();
  // A failing step ends the process with exit code 1, so it runs in a child. The claimed
  // 2000000000 bytes are twice SQLite's default limit for one value, though the content is two
  // bytes long.
  auto r = cwtest::in_child([] { schema_upgrade(); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("f_decode: Unable to allocate 2000000000 bytes"), std::string::npos) << r.err;
  config_drop_cache();
  EXPECT_EQ(config_get("schema", ""), "1.9");
}

TEST_F(Upgrade, NewerVersionIsRefused) {
  // One above 2.2, the version the steps end at. The refusal must name the version found and leave
  // it as stored.
  db_execute("UPDATE config SET value='2.3' WHERE name='schema'");
  config_drop_cache();
  auto r = cwtest::in_child([] { schema_upgrade(); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("2.3"), std::string::npos) << r.err;
  EXPECT_EQ(config_get("schema", ""), "2.3");
}

TEST_F(Upgrade, FailedStepLeavesTheLastCompletedVersion) {
  ASSERT_TRUE(schema_run_upgrades("cvs", "1.5"));
  db_execute("CREATE TABLE markup(x)");  // step 1.7 will collide with this
  config_drop_cache();
  auto r = cwtest::in_child([] { schema_upgrade(); });
  EXPECT_EQ(r.exit_code, 1);
  config_drop_cache();
  // Step 1.6 ran and was recorded before 1.7 failed, so the version is neither the starting 1.5
  // nor 1.7, and a later run can go on from there.
  EXPECT_EQ(config_get("schema", ""), "1.6");
}

TEST_F(Upgrade, BuiltInReportsRunUnderTheReportAuthorizer) {
  schema_run_upgrades("cvs");
  // One open ticket owned by the current user gives each report something to show, as the row
  // count below requires.
  db_execute("INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title) VALUES(1,'code','new',now(),now(),'setup','a')");
  g_user = visitor_t{};
  g_user.id = "setup";
  g_user.anonymous = false;
  // Capabilities are indexed by letter from 'a', so 'r' is entry 17. The visitor has no other.
  g_user.caps['r' - 'a'] = true;
  db_result reports = db_query("SELECT rn, sqlcode FROM reportfmt ORDER BY rn");
  ASSERT_EQ(reports.rows(), 5u);
  for (std::size_t i = 0; i < reports.rows(); ++i) {
    // Switched on just around the report's own SQL and off again before the checks, so that later
    // queries of the test run without it.
    db_report_authorizer(true);
    db_result r;
    std::string err;
    bool ok = db_detail::query_unchecked(reports.at(i, 1), &r, &err);
    db_report_authorizer(false);
    EXPECT_TRUE(ok) << reports.at(i, 0) << ": " << err;
    EXPECT_GE(r.rows(), 1u) << reports.at(i, 0);
  }
  // g_user is global, so it is reset to keep this visitor out of the tests that follow.
  g_user = visitor_t{};
}

// The loader gets no count, so the pair of null pointers ends the table.
const wiki_builtin_page k_pages[] = {
    {"WikiIndex", "index text"},
    {"OtherPage", "other text"},
    {nullptr, nullptr},
};

TEST_F(Upgrade, WikiLoaderAddsMissingOrChangedPages) {
  schema_run_upgrades("cvs");
  // The result counts the pages written. A second load writes none, because the newest stored text
  // already equals the built-in one.
  EXPECT_EQ(wiki_builtin_load(k_pages), 2);
  EXPECT_EQ(rows("SELECT name, locked, who, ipaddr, text FROM wiki ORDER BY name"),
            "OtherPage|1|setup||other text;WikiIndex|0|setup||index text");
  EXPECT_EQ(wiki_builtin_load(k_pages), 0);
  // A local edit in the same second: the built-in text comes back as a
  // new, newer version, without colliding.
  db_execute("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)"
             " SELECT 'OtherPage', min(invtime)-1, 0, 'bob', '1.2.3.4', 'edited' FROM wiki WHERE name='OtherPage'");
  EXPECT_EQ(wiki_builtin_load(k_pages), 1);
  // The newest version has the smallest invtime, so this order lists newest first. If the first
  // load stored T, the edit has T-1 and the reloaded text must go below that, even within the same
  // second.
  EXPECT_EQ(rows("SELECT who, text, locked FROM wiki WHERE name='OtherPage' ORDER BY invtime"),
            "setup|other text|1;bob|edited|0;setup|other text|1");
  // An empty newest version counts as missing.
  db_execute("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)"
             " SELECT 'WikiIndex', min(invtime)-1, 0, 'bob', '', '' FROM wiki WHERE name='WikiIndex'");
  EXPECT_EQ(wiki_builtin_load(k_pages), 1);
  // The program's own table loads without error, whatever it holds.
  EXPECT_GE(wiki_builtin_load(), 0);
}

}  // namespace
