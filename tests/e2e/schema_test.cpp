// The project database from the outside: init, the upgrade on the first
// request, concurrent first requests, a locked database and the error page.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <thread>

#include "support/harness.h"

namespace {

using cwtest::sqlite;

// Every table with its columns and declared types, in column order.
const char k_columns_sql[] =
    "SELECT m.name || ': ' || (SELECT group_concat(name || ' ' || lower(type), ', ') FROM"
    " (SELECT name, type FROM pragma_table_info(m.name) ORDER BY cid))"
    " FROM sqlite_master m WHERE m.type='table' ORDER BY m.name;";
// Leaves out the indexes SQLite creates by itself for UNIQUE and PRIMARY KEY constraints, which
// are named sqlite_autoindex_..., so the lists below hold just those made by CREATE INDEX.
const char k_indexes_sql[] =
    "SELECT name || ' ON ' || tbl_name FROM sqlite_master WHERE type='index'"
    " AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name;";

// What k_columns_sql prints for a current database, compared as one string: a line per table,
// sorted by table name, with types in lower case. Fresh and upgraded databases are held to the
// same text, so a column added to init but not to the upgrade fails a test. Constraints and
// defaults do not show here.
const char k_columns_22[] =
    "access_load: ipaddr text, lastaccess time, load real, captcha int\n"
    "attachment: atn integer, tn int, size int, date int, user text, mime text, fname text, description text, "
    "content blob\n"
    "chng: cn integer, date int, branch text, milestone int, user text, directory text, message text\n"
    "config: name text, value text\n"
    "cookie: cookie char(32), user text, expires int, ipaddr varchar(32), agent text\n"
    "enums: type text, idx int, name text, value text, color text\n"
    "file: isdir boolean, base text, dir text, lastcn int\n"
    "filechng: cn int, filename text, vers text, prevvers text, chngtype int, nins int, ndel int\n"
    "inspect: cn integer, inspecttime int, inspector text, ticket int, result text\n"
    "markup: markup text, type int, formatter text, description text\n"
    "reportfmt: rn integer, owner text, title text, cols text, sqlcode text\n"
    "ticket: tn integer, type text, status text, origtime int, changetime int, derivedfrom int, version text, "
    "assignedto text, severity int, priority text, subsystem text, owner text, title text, contact text, "
    "extra1 numeric, extra2 numeric, extra3 numeric, extra4 numeric, extra5 numeric, description text, "
    "remarks text\n"
    "tktchng: tn int, user text, chngtime int, fieldid text, oldval text, newval text\n"
    "tktrev: tn integer, rev integer\n"
    "tool: name text, perms text, object text, command text, description text\n"
    "user: id text, name text, email text, passwd text, notify text, http text, capabilities text\n"
    "wiki: name text, invtime int, locked boolean, who text, ipaddr text, text clob\n"
    "xref: tn int, cn int\n";

// The index list of a database made by init, also expected after update has restored dropped
// indexes. Sorted by index name, so timeline_attachment_idx stands apart from attachment_idx2
// although both are on attachment.
const char k_indexes_init[] =
    "access_load_idx1 ON access_load\naccess_load_idx2 ON access_load\n"
    "attachment_idx2 ON attachment\nchng_branch_idx ON chng\nchng_idx1 ON chng\n"
    "chng_milestone_idx ON chng\nchng_tag_idx ON chng\ncookie_idx1 ON cookie\n"
    "cookie_idx2 ON cookie\nenums_idx1 ON enums\nenums_idx2 ON enums\n"
    "filechng_cn_idx ON filechng\nfilechng_file_cn_idx ON filechng\ninspect_idx1 ON inspect\n"
    "inspect_idx2 ON inspect\nmarkup_idx1 ON markup\nticket_idx1 ON ticket\n"
    "ticket_idx2 ON ticket\ntimeline_attachment_idx ON attachment\ntktchng_idx1 ON tktchng\n"
    "tktchng_idx2 ON tktchng\ntool_idx1 ON tool\nwiki_idx1 ON wiki\nxref_idx1 ON xref\n"
    "xref_idx2 ON xref\n";
const char k_indexes_upgraded[] =
    "access_load_idx1 ON access_load\naccess_load_idx2 ON access_load\n"
    "attachment_idx2 ON attachment\nchng_branch_idx ON chng\nchng_idx1 ON chng\n"
    "chng_milestone_idx ON chng\nchng_tag_idx ON chng\ncookie_idx1 ON cookie\n"
    "cookie_idx2 ON cookie\nenums_idx1 ON enums\nenums_idx2 ON enums\n"
    "filechng_cn_idx ON filechng\nfilechng_file_cn_idx ON filechng\nfilechng_idx1 ON filechng\n"
    "inspect_idx1 ON inspect\ninspect_idx2 ON inspect\nmarkup_idx1 ON markup\n"
    "ticket_idx1 ON ticket\nticket_idx2 ON ticket\ntimeline_attachment_idx ON attachment\n"
    "tktchng_idx1 ON tktchng\ntktchng_idx2 ON tktchng\ntool_idx1 ON tool\nwiki_idx1 ON wiki\n"
    "xref_idx1 ON xref\nxref_idx2 ON xref\n";

// The indexed column lists, which the names above do not show.
const char k_index_sql[] =
    "SELECT name || '(' || (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(m.name)"
    " ORDER BY seqno)) || ')' FROM sqlite_master m WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%'"
    " ORDER BY name;";

// Checks a password the way a login would with crypt: the stored hash is itself the setting
// argument, so hashing the right password with it gives the same string back. Returns "ok" or
// "bad". The hash must come without the newline that sqlite output ends in, or the comparison
// fails even for the right password.
std::string perl_crypt_ok(const std::string& password, const std::string& hash) {
  cwtest::run_options opt;
  opt.program = "/usr/bin/perl";
  // Both values go in through @ARGV instead of being pasted into the Perl code, where the $ signs
  // of a hash such as $y$... would be read as variables.
  auto r = cwtest::run({"-e", "print crypt($ARGV[0], $ARGV[1]) eq $ARGV[1] ? 'ok' : 'bad'", password, hash}, opt);
  return r.out;
}

// Builds a 1.0 database holding one thing for each data conversion the upgrade tests look at: a
// password in plain text, a ticket 5, and a check-in 1 whose message names that ticket as "#5".
// Returns the path of the file.
std::string make_old_database(const cwtest::temp_dir& dir, const std::string& name) {
  std::string db = dir.file(name + ".db");
  sqlite(db, ".read " CVSWICK_SOURCE_DIR "/web/frame/schema-1.0.sql\n");
  // The filechng row gives five values without naming columns, which fits the old layout; the
  // current table has seven columns.
  sqlite(db,
         "UPDATE user SET passwd='hello' WHERE id='setup';"
         "INSERT INTO ticket(tn,type,status,title,contact,description) VALUES(5,'code','new','T5','me@x','D');"
         "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES(1,100,'',0,'bob','fix #5.');"
         "INSERT INTO filechng VALUES(1,'m/a.c','1.1',1,0);");
  // The upgrade writes to the file while serving a request, so the file is given to the
  // unprivileged account. Changing the owner takes root.
  cwtest::run_options opt;
  opt.program = "/bin/chown";
  opt.as_root = true;
  cwtest::run({std::to_string(cwtest::unprivileged_uid()), db}, opt);
  return db;
}

// Sends one page request, which is what makes the program look at the stored schema version.
// PATH_INFO and REQUEST_URI are built from the same page name so that they agree: "wikidiff" gives
// /wikidiff and /cgi/wikidiff.
cwtest::reply request(const cwtest::temp_dir& dir, const std::string& project, const std::string& page = "wikidiff") {
  return cwtest::cgi(dir.path(), {{"PATH_INFO", "/" + page}, {"REQUEST_URI", "/cgi/" + page}}, "", project);
}

// Runs init once and then reads the file with the sqlite tool instead of through the program, so
// the program's own view of its tables plays no part in the result.
TEST(SchemaInit, BuildsTheCurrentSchemaWithItsSeedRows) {
  cwtest::temp_dir dir;
  auto r = cwtest::init_project(dir.path(), "p", "first-pass");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string db = dir.file("p.db");
  struct stat st {};
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The file holds password hashes and
  // project_secret, so nobody but its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(sqlite(db, k_columns_sql), k_columns_22);
  EXPECT_EQ(sqlite(db, k_indexes_sql), k_indexes_init);
  EXPECT_EQ(sqlite(db, k_index_sql),
            "access_load_idx1(lastaccess)\naccess_load_idx2(load)\nattachment_idx2(tn,fname,date)\n"
            "chng_branch_idx(branch)\nchng_idx1(date,user)\nchng_milestone_idx(milestone)\n"
            "chng_tag_idx(message)\ncookie_idx1(expires)\ncookie_idx2(user)\nenums_idx1(type,idx)\n"
            "enums_idx2(name,type)\nfilechng_cn_idx(cn)\nfilechng_file_cn_idx(filename,cn)\n"
            "inspect_idx1(inspecttime)\ninspect_idx2(cn)\nmarkup_idx1(markup)\nticket_idx1(origtime)\n"
            "ticket_idx2(derivedfrom)\ntimeline_attachment_idx(date)\ntktchng_idx1(chngtime)\n"
            "tktchng_idx2(tn)\ntool_idx1(object,name)\nwiki_idx1(invtime)\nxref_idx1(tn)\n"
            "xref_idx2(cn)\n");
  // project_secret is left out because its value is not fixed here; its length is checked on its
  // own below.
  EXPECT_EQ(sqlite(db, "SELECT name, value FROM config WHERE name!='project_secret' ORDER BY name;"),
            "cvsroot|\nhistorysize|0\ninitial_state|new\nschema|2.2\nschema_additions|1\n");
  // Readers and writers do not wait for each other.
  EXPECT_EQ(sqlite(db, "PRAGMA journal_mode;"), "wal\n");
  // 64 is the number of characters stored, without the newline that sqlite prints after the row.
  EXPECT_EQ(sqlite(db, "SELECT length(value) FROM config WHERE name='project_secret';"), "64\n");
  // "email IS NULL" prints 1 for NULL, which the plain column would show the same way as an empty
  // string. $y$ is the prefix of a yescrypt hash; the rest of the hash is checked through crypt.
  EXPECT_EQ(sqlite(db, "SELECT id, name, email IS NULL, capabilities, substr(passwd,1,3) FROM user;"),
            "setup|Setup Account|1|aijknoprsw|$y$\n");
  std::string hash = sqlite(db, "SELECT passwd FROM user;");
  // Drops the newline at the end of the sqlite output, which is not part of the hash.
  hash.pop_back();
  // The system's crypt (which the repository's own server uses for its
  // password file) verifies it, and only the whole password.
  EXPECT_EQ(perl_crypt_ok("first-pass", hash), "ok");
  // "first-pa" is the first eight characters of the password. The traditional DES crypt looks at
  // no more than eight, so with such a hash both this and the longer password on the next line
  // would be accepted.
  EXPECT_EQ(perl_crypt_ok("first-pa", hash), "bad");
  EXPECT_EQ(perl_crypt_ok("first-passX", hash), "bad");
  // The IS NULL columns tell NULL from an empty string. Report 5 has no colour key, hence its 1 in
  // the last place where the others have 0.
  EXPECT_EQ(sqlite(db, "SELECT rn, owner IS NULL, title, cols IS NULL FROM reportfmt ORDER BY rn;"),
            "1|1|Recently changed and open tickets|0\n"
            "2|1|Recently changed and open tickets w/description and remarks|0\n"
            "3|1|Tickets associated with a particular user|0\n"
            "4|1|All Tickets|0\n"
            "5|1|Tickets counts|1\n");
  EXPECT_EQ(sqlite(db, "SELECT cols FROM reportfmt WHERE rn=3;"),
            "#ffffff Priority:\n#f2dcdc 1\n#e8e8bd 2\n#cfe8bd 3\n#cacae5 4\n#c8c8c8 5\n");
  EXPECT_EQ(sqlite(db, "SELECT type, idx, name, value, color FROM enums ORDER BY type, idx;"),
            "status|1|new|New|#f2dcdc\nstatus|2|review|Review|#e8e8bd\nstatus|3|defer|Defer|#cacae5\n"
            "status|4|active|Active|#f2dcdc\nstatus|5|fixed|Fixed|#cfe8bd\nstatus|6|tested|Tested|#bde5d6\n"
            "status|7|closed|Closed|#c8c8c8\nsubsys|1|Unknown|Unknown|\ntype|1|code|Code Defect|#f2dcdc\n"
            "type|2|doc|Documentation|#e8e8bd\ntype|3|todo|Action Item|#cacae5\ntype|4|new|Enhancement|#cfe8bd\n"
            "type|5|event|Incident|#c8c8c8\n");
  // In LIKE the underscore stands for any one character, so the pattern covers every name that
  // starts with "old" and goes on. A fresh database must hold no such table or index.
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'old_%' OR name='subsyst';"), "0\n");
}

// Covers two kinds of existing file: p.db, which is not a database at all, and q.db, a valid one
// made by a first init. Both must end in exit code 1, and the message for p.db has to name the
// file.
TEST(SchemaInit, RefusesAnExistingFileAndLeavesItAlone) {
  cwtest::temp_dir dir;
  dir.write("p.db", "not a database");
  auto r = cwtest::init_project(dir.path(), "p");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("p.db"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  auto again = cwtest::init_project(dir.path(), "q");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  auto twice = cwtest::init_project(dir.path(), "q");
  EXPECT_EQ(twice.exit_code, 1);
  // Still readable and at the current version after the refused second init.
  EXPECT_EQ(sqlite(dir.file("q.db"), "SELECT value FROM config WHERE name='schema';"), "2.2\n");
  // No temporary files are left behind.
  cwtest::run_options opt;
  opt.program = "/bin/ls";
  // ls sorts its output, so the whole listing can be compared; a stray -wal, -shm or journal file
  // beside the databases would show up in it too.
  EXPECT_EQ(cwtest::run({dir.path()}, opt).out, "p.db\nq.db\n");
}

TEST(SchemaInit, WithoutAPasswordTellsARandomOne) {
  cwtest::temp_dir dir;
  cwtest::run_options opt;  // no CVSWICK_SETUP_PASSWORD, standard input not a terminal
  auto r = cwtest::run({"init", dir.path(), "p"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string tag = "setup account is: ";
  auto at = r.err.find(tag);
  ASSERT_NE(at, std::string::npos) << r.err;
  // Takes the text after the tag up to the end of that line. With no newline, find gives npos and
  // substr keeps the rest.
  std::string pw = r.err.substr(at + tag.size());
  pw = pw.substr(0, pw.find('\n'));
  EXPECT_GE(pw.size(), 12u);
  std::string hash = sqlite(dir.file("p.db"), "SELECT passwd FROM user WHERE id='setup';");
  hash.pop_back();
  // Ties the two together: the password told on standard error must be the one whose hash was
  // stored.
  EXPECT_EQ(perl_crypt_ok(pw, hash), "ok");
}

// Each data check matches a row put in by make_old_database, so a change there has to be carried
// over to the expected strings here.
TEST(SchemaUpgrade, FirstRequestUpgradesA10DatabaseWithDataIntact) {
  cwtest::temp_dir dir;
  std::string db = make_old_database(dir, "old");
  auto rep = request(dir, "old");
  EXPECT_EQ(rep.status, 200) << rep.raw << rep.err;
  EXPECT_EQ(sqlite(db, "SELECT value FROM config WHERE name='schema';"), "2.2\n");
  EXPECT_EQ(sqlite(db, k_columns_sql), k_columns_22);
  EXPECT_EQ(sqlite(db, k_indexes_sql), k_indexes_upgraded);
  EXPECT_EQ(sqlite(db, "PRAGMA journal_mode;"), "wal\n");
  EXPECT_EQ(sqlite(db, "SELECT tn, title, contact, description FROM ticket;"), "5|T5|me@x|D\n");
  // Nothing inserted this row: the upgrade derives it from the message "fix #5." of check-in 1,
  // giving ticket 5 and check-in 1.
  EXPECT_EQ(sqlite(db, "SELECT tn, cn FROM xref;"), "5|1\n");
  EXPECT_EQ(sqlite(db, "SELECT filename, vers, prevvers, chngtype FROM filechng;"), "m/a.c|1.1||1\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM reportfmt;"), "5\n");
  std::string hash = sqlite(db, "SELECT passwd FROM user WHERE id='setup';");
  hash.pop_back();
  // The old database stored "hello" as plain text. The upgrade has to replace it by a hash that
  // the same password still opens.
  EXPECT_EQ(perl_crypt_ok("hello", hash), "ok");
  // The second request finds nothing to do.
  EXPECT_EQ(request(dir, "old").status, 200);
  EXPECT_EQ(perl_crypt_ok("hello", hash), "ok");
  // Putting the newline back gives the exact earlier output. A second round of hashing would
  // change the stored text and fail here.
  EXPECT_EQ(sqlite(db, "SELECT passwd FROM user WHERE id='setup';"), hash + "\n");
}

// Starts from two current databases and takes them back by hand to 2.0 and 2.1, then lets one
// request upgrade each.
TEST(SchemaUpgrade, From20And21ToTheCurrentVersion) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  ASSERT_EQ(cwtest::init_project(dir.path(), "q").exit_code, 0);
  std::string p = dir.file("p.db"), q = dir.file("q.db");
  // Shared by both databases. The two filechng rows are check-in 7 for src/x.c and check-in 9 for
  // src/y.c, which the file table checks at the end rely on; the attachment is the two bytes 10 15
  // in hex.
  const std::string data =
      "INSERT INTO filechng VALUES(7,'src/x.c','1.1','',1,1,0),(9,'src/y.c','1.1','',1,2,0);"
      "INSERT INTO ticket(tn,title) VALUES(3,'kept');"
      "INSERT INTO attachment(atn,tn,size,content) VALUES(1,3,2,x'1015');";
  // A 2.0 database: no tool table, the file table without lastcn.
  sqlite(p, data +
         "DROP TABLE tool; DROP TABLE file;"
         "CREATE TABLE file(isdir boolean, base text, dir text, unique(dir,base));"
         "INSERT INTO file VALUES(1,'src',''),(0,'x.c','src');"
         "UPDATE config SET value='2.0' WHERE name='schema';");
  // A 2.1 database: only the tool table is missing.
  sqlite(q, data +
         "DROP TABLE tool;"
         "INSERT INTO file VALUES(1,'src','',9),(0,'x.c','src',7);"
         "UPDATE config SET value='2.1' WHERE name='schema';");
  for (const char* project : {"p", "q"}) {
    auto rep = request(dir, project);
    EXPECT_EQ(rep.status, 200) << rep.raw << rep.err;
    std::string db = dir.file(std::string(project) + ".db");
    EXPECT_EQ(sqlite(db, "SELECT value FROM config WHERE name='schema';"), "2.2\n");
    EXPECT_EQ(sqlite(db, k_columns_sql), k_columns_22) << project;
    EXPECT_EQ(sqlite(db, "SELECT title FROM ticket;"), "kept\n");
    EXPECT_EQ(sqlite(db, "SELECT hex(content) FROM attachment;"), "1015\n");  // decoded only from 1.9
  }
  // For 2.0 the file table is filled from filechng: x.c gets 7, y.c gets 9, and the folder src
  // gets the larger of the two, 9. y.c was not in the old table, so its row shows that the table
  // was rebuilt and not just given a new column.
  EXPECT_EQ(sqlite(p, "SELECT isdir, dir, base, lastcn FROM file ORDER BY dir, base;"),
            "1||src|9\n0|src|x.c|7\n0|src|y.c|9\n");
  // From 2.1 the table is kept as it was: y.c stays absent although filechng names it.
  EXPECT_EQ(sqlite(q, "SELECT isdir, dir, base, lastcn FROM file ORDER BY dir, base;"), "1||src|9\n0|src|x.c|7\n");
}

// The request that comes second has to wait for the upgrade and then answer normally, so both must
// give 200.
TEST(SchemaUpgrade, TwoConcurrentFirstRequestsUpgradeOnce) {
  cwtest::temp_dir dir;
  std::string db = make_old_database(dir, "old");
  cwtest::reply a, b;
  // Each thread writes its own reply object, and both are read after the joins, so no lock is
  // needed.
  std::thread t1([&] { a = request(dir, "old"); });
  std::thread t2([&] { b = request(dir, "old"); });
  t1.join();
  t2.join();
  EXPECT_EQ(a.status, 200) << a.raw << a.err;
  EXPECT_EQ(b.status, 200) << b.raw << b.err;
  EXPECT_EQ(sqlite(db, "SELECT value FROM config WHERE name='schema';"), "2.2\n");
  // Hashing twice would make the old password fail.
  std::string hash = sqlite(db, "SELECT passwd FROM user WHERE id='setup';");
  hash.pop_back();
  EXPECT_EQ(perl_crypt_ok("hello", hash), "ok");
  // 13 is the seed count of a fresh database: 7 status, 1 subsys and 5 type rows. Loading the
  // seeds twice without a constraint to stop it would give 26.
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM enums;"), "13\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM xref;"), "1\n");
}

// A database made before the ticket revisions and the write-ahead log gets
// both on its first request when its folder lets the program create the
// log; in a folder it may not write to it keeps its journal and serves on.
TEST(SchemaUpgrade, AnOlderDatabaseGetsTheAdditionsWhereItsFolderAllows) {
  // Mode 0555 takes away the right to create files in the folder, while the database file itself
  // keeps its own mode.
  struct additions_case {
    mode_t folder_mode;
    const char* journal;
    const char* revisions;
  } cases[] = {{0755, "wal\n", "1\n"}, {0555, "delete\n", "0\n"}};
  for (const additions_case& c : cases) {
    SCOPED_TRACE(c.journal);
    cwtest::temp_dir dir;
    ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
    std::string db = dir.file("p.db");
    // The schema row stays at 2.2, so the version alone does not show that anything is missing;
    // the additions have their own row, schema_additions, and that is deleted here. The journal
    // mode is set back as well because SQLite records write-ahead logging in the database file.
    sqlite(db, "DROP TABLE tktrev; DELETE FROM config WHERE name='schema_additions'; PRAGMA journal_mode=DELETE;");
    ASSERT_EQ(sqlite(db, "PRAGMA journal_mode;"), "delete\n");
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder_mode), 0);
    auto rep = request(dir, "p");
    EXPECT_EQ(rep.status, 200) << rep.raw;
    EXPECT_EQ(sqlite(db, "PRAGMA journal_mode;"), c.journal);
    EXPECT_EQ(sqlite(db, "SELECT count(*) FROM sqlite_master WHERE name='tktrev';"), c.revisions);
    // Makes the folder writable again so that the files in it can be removed. The checks after the
    // request are EXPECTs, which do not leave the test, so a failed one still gets here.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }
}

TEST(SchemaErrors, LockedDatabaseAnswers503AfterTheTimeout) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  std::string db = dir.file("p.db");
  // A second process holds the write lock past the 10-second time-out.
  cwtest::run_options opt;
  opt.program = "/bin/sh";
  // Must exceed the 13 seconds for which the script holds the lock.
  opt.timeout_seconds = 40;
  // Readers wait for a writer only with the rollback journal (a database in
  // a folder the program may not write to keeps it).
  sqlite(db, "PRAGMA journal_mode=DELETE;");
  // The lock is held for 13 seconds and the request starts after 1, so its 10-second wait ends at
  // about 11, still inside the lock. The sqlite3 output goes to /dev/null to keep it out of the
  // reply on standard output. The final wait lets the lock end before the script returns, which
  // the last request of this test depends on.
  std::string script = "sqlite3 '" + db + "' 'BEGIN EXCLUSIVE;' 'SELECT 1;' '.shell sleep 13' >/dev/null & sleep 1; "
                       "PATH_INFO=/wikidiff REQUEST_URI=/c/wikidiff REQUEST_METHOD=GET '" CVSWICK_BIN "' cgi '" +
                       dir.path() + "' p; wait";
  auto r = cwtest::run({"-c", script}, opt);
  auto rep = cwtest::parse_reply(r.out);
  EXPECT_EQ(rep.status, 503) << r.out << r.err;
  EXPECT_NE(rep.body.find("Database Error"), std::string::npos);
  EXPECT_NE(rep.body.find("locked"), std::string::npos) << rep.body;
  EXPECT_EQ(rep.header("Cache-Control").find("public"), std::string::npos);
  // Afterwards the database works again.
  EXPECT_EQ(request(dir, "p").status, 200);
}

// Unlike a lock, which may pass and gives 503, a file that cannot be opened gives 500. The same
// failure through the update command shows as exit code 1 and a message naming the file.
TEST(SchemaErrors, UnreadableDatabase) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  std::string db = dir.file("p.db");
  // Within this test the variable hides the chmod() function of the same name, so the mode is
  // changed by running the program.
  cwtest::run_options chmod;
  chmod.program = "/bin/chmod";
  cwtest::run({"000", db}, chmod);
  auto rep = request(dir, "p");
  EXPECT_EQ(rep.status, 500) << rep.raw;
  EXPECT_NE(rep.body.find("Database Error"), std::string::npos);
  cwtest::run_options opt;
  auto upd = cwtest::run({"update", dir.path(), "p"}, opt);
  EXPECT_EQ(upd.exit_code, 1);
  EXPECT_NE(upd.err.find("p.db"), std::string::npos) << upd.err;
}

TEST(SchemaErrors, ASetUserIdCopyUsesItsEffectiveRights) {
  // The database and its folder (where the write-ahead log lives) belong
  // to the account the program is set-user-id to; the visitor's real
  // account could not open it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  passwd* pw = getpwnam("daemon");
  ASSERT_NE(pw, nullptr);
  const uid_t owner_uid = pw->pw_uid;  // (the harness's own look-ups reuse the record)
  const gid_t owner_gid = pw->pw_gid;
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  std::string db = dir.file("p.db");
  ASSERT_EQ(chown(db.c_str(), owner_uid, owner_gid), 0);
  // With 0600 the account that owns the file is the one ordinary account that can open it, so a
  // reply of 200 shows that the effective user id was used.
  ASSERT_EQ(chmod(db.c_str(), 0600), 0);
  ASSERT_EQ(chown(dir.path().c_str(), owner_uid, owner_gid), 0);
  std::string copy = dir.file("cvswick");
  std::filesystem::copy_file(CVSWICK_BIN, copy);
  ASSERT_EQ(chown(copy.c_str(), owner_uid, owner_gid), 0);
  // Has to come after the chown, because changing the owner of an executable clears its
  // set-user-id bit.
  ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
  cwtest::run_options opt;
  opt.program = copy;
  opt.env = {{"PATH_INFO", "/wikidiff"}, {"REQUEST_URI", "/c/wikidiff"}, {"REQUEST_METHOD", "GET"},
             {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto r = cwtest::run({"cgi", dir.path(), "p"}, opt);
  auto rep = cwtest::parse_reply(r.out);
  if (rep.status != 200) {
    // Either the file system ignores set-id bits, or the program judged
    // the file by the real account.
    cwtest::run_options id = opt;
    id.program = copy;
    auto probe = cwtest::run({"testcgi"}, id);
    // The "<br />" closes the number: without it, uid 1 would also match a line that says "euid =
    // 12". If the effective id is the expected one, there is no skip and the check below reports
    // the failure.
    if (probe.out.find("euid = " + std::to_string(owner_uid) + "<br />") == std::string::npos)
      GTEST_SKIP() << "the file system ignores set-id bits";
  }
  EXPECT_EQ(rep.status, 200) << r.out << r.err;
}

// Both ways in, a page request and the update command, have to refuse, and the stored version must
// still read 3.0 after them.
TEST(SchemaErrors, NewerSchemaIsRefused) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  std::string db = dir.file("p.db");
  sqlite(db, "UPDATE config SET value='3.0' WHERE name='schema';");
  auto rep = request(dir, "p");
  EXPECT_EQ(rep.status, 500);
  EXPECT_NE(rep.body.find("3.0"), std::string::npos) << rep.body;
  cwtest::run_options opt;
  auto upd = cwtest::run({"update", dir.path(), "p"}, opt);
  EXPECT_EQ(upd.exit_code, 1);
  EXPECT_EQ(sqlite(db, "SELECT value FROM config WHERE name='schema';"), "3.0\n");
}

// Only the versions this program knows are upgraded from; any other
// stored value (which may sort anywhere as text) is refused and the
// database stays exactly as it was.
TEST(SchemaErrors, UnknownVersionsAreRefusedAndChangeNothing) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  std::string db = dir.file("p.db");
  // Two bytes that a conversion of attachment contents would alter, so the hex check in the loop
  // shows whether an upgrade step ran.
  sqlite(db, "INSERT INTO attachment(atn,tn,size,content) VALUES(1,3,2,x'1015');");
  // Picked to mislead a simple comparison. As text, "10.0" and "2.15" sort before "2.2" and "abc"
  // after it; as a number, 1.10 equals 1.1; " 2.1" is a known version but for its leading space.
  // The empty string is a stored value too, not a missing row.
  for (const char* version : {"10.0", "1.10", "2.15", "2.1.1", " 2.1", "abc", ""}) {
    SCOPED_TRACE(std::string("schema '") + version + "'");
    sqlite(db, std::string("UPDATE config SET value='") + version + "' WHERE name='schema';");
    auto rep = request(dir, "p");
    EXPECT_EQ(rep.status, 500);
    cwtest::run_options opt;
    EXPECT_EQ(cwtest::run({"update", dir.path(), "p"}, opt).exit_code, 1);
    EXPECT_EQ(sqlite(db, "SELECT value FROM config WHERE name='schema';"), std::string(version) + "\n");
    EXPECT_EQ(sqlite(db, "SELECT hex(content) FROM attachment;"), "1015\n");
    EXPECT_EQ(sqlite(db, k_columns_sql), k_columns_22);
  }
}

// A database made before the indexes that came without a new schema
// version gets them from update, which may run any number of times.
TEST(SchemaUpgrade, UpdateAddsTheUnversionedIndexesOnce) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  std::string db = dir.file("p.db");
  // Drops five indexes and leaves the stored version at 2.2, so update cannot tell from the
  // version that work remains.
  sqlite(db, "DROP INDEX attachment_idx2; DROP INDEX cookie_idx1; DROP INDEX cookie_idx2;"
             "DROP INDEX access_load_idx1; DROP INDEX access_load_idx2;");
  // The first run restores the indexes. The second finds them all present and must still succeed
  // with the same list, which a plain CREATE INDEX on an existing name would not.
  for (int run = 0; run < 2; ++run) {
    cwtest::run_options opt;
    auto upd = cwtest::run({"update", dir.path(), "p"}, opt);
    EXPECT_EQ(upd.exit_code, 0) << upd.err;
    EXPECT_EQ(sqlite(db, k_indexes_sql), k_indexes_init) << run;
    EXPECT_EQ(sqlite(db, "SELECT value FROM config WHERE name='schema';"), "2.2\n");
  }
  // The lookup of a page name that is no page uses its index.
  EXPECT_EQ(sqlite(db, "EXPLAIN QUERY PLAN SELECT atn FROM attachment WHERE tn=0 AND fname='x'"
                       " ORDER BY date DESC LIMIT 1;").find("SCAN"),
            std::string::npos);
}

TEST(SchemaWikiInit, RunsOnAnExistingDatabase) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "p").exit_code, 0);
  // Kept as the raw output, newline included, because it is compared with the same query's output
  // after wikiinit; the number of pages itself does not matter.
  std::string before = sqlite(dir.file("p.db"), "SELECT count(*) FROM wiki;");
  cwtest::run_options opt;
  auto r = cwtest::run({"wikiinit", dir.path(), "p"}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Everything init loaded is already current: nothing is added.
  EXPECT_EQ(sqlite(dir.file("p.db"), "SELECT count(*) FROM wiki;"), before);
}

}  // namespace
