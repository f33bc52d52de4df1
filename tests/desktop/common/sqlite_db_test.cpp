// The desktop tools' SQLite access class over real database files: bound
// values stay values, NULL is told from the empty text, a read-only open
// neither writes nor creates, and every failure is an ESQLiteException.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/sqlite_db.h"

namespace {

// Each test gets a new database file with an empty config table and opens its own connections to
// it. The one used here for creation ends with SetUp, so it cannot hold a lock against the test.
class SQLiteDb : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cwsqlite.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/t.db";
    TSQLiteDatabase db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    db.ExecSQL("CREATE TABLE config(name TEXT PRIMARY KEY, value TEXT)");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir, path;
};

TEST_F(SQLiteDb, BoundValuesAreStoredAndReadAsTheyAre) {
  TSQLiteDatabase db(path, SQLITE_OPEN_READWRITE, 1000);
  // Holds a quote that would end an SQL literal, a second statement, a comment mark, a line break,
  // a format sequence and a three-byte UTF-8 character. Put into the statement text, it would
  // change the statement; as a bound value it must come back byte for byte.
  const std::string hostile = "x'); DROP TABLE config; --\n\"%s\xe4\xb8\xad";
  EXPECT_EQ(db.ExecSQL("INSERT INTO config VALUES(?, ?)", {std::string("a"), hostile}), 1);
  db.ExecSQL("INSERT INTO config VALUES(?, ?)", {std::string("n"), nullptr});
  db.ExecSQL("INSERT INTO config VALUES(?, ?)", {std::string("e"), std::string()});
  // The column is declared TEXT, so SQLite stores this number as text. It must still read back as
  // an integer, and its size shows that the reading is not cut to 32 bits.
  db.ExecSQL("INSERT INTO config VALUES(?, ?)", {std::string("i"), 1700000000123LL});

  TSQLiteTable t = db.GetTable("SELECT name, value AS Val FROM config ORDER BY name");
  ASSERT_EQ(t.RowCount(), 4);
  ASSERT_EQ(t.ColCount(), 2);
  struct Row { std::string name, value; bool null; long long asInt; };
  // The rows follow ORDER BY name: a, e, i, n. -5 is the default handed to FieldAsInteger,
  // returned for NULL, for the empty text and for text that is no number. FieldIsNull is what
  // separates e from n, as both read as the empty string.
  const Row want[] = {{"a", hostile, false, -5}, {"e", "", false, -5}, {"i", "1700000000123", false, 1700000000123LL},
                      {"n", "", true, -5}};
  for (const Row& w : want) {
    ASSERT_FALSE(t.Eof());
    EXPECT_EQ(t.FieldAsString("NAME"), w.name);  // names as SQLite compares them
    EXPECT_EQ(t.FieldAsString("val"), w.value) << w.name;
    EXPECT_EQ(t.FieldIsNull(1), w.null) << w.name;
    EXPECT_EQ(t.FieldAsInteger(1, -5), w.asInt) << w.name;
    t.Next();
  }
  EXPECT_TRUE(t.Eof());
  // After the last Next there is no current row, so reading raises an error and does not repeat
  // the last value. First makes the same table readable again.
  EXPECT_THROW(t.FieldAsString(0), ESQLiteException);
  t.First();
  EXPECT_EQ(t.FieldAsString(0), "a");
  EXPECT_THROW(t.FieldAsString("missing"), ESQLiteException);
  // Two columns have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_THROW(t.FieldAsString(2), ESQLiteException);
}

TEST_F(SQLiteDb, FailuresRaiseWithSQLitesMessage) {
  TSQLiteDatabase db(path, SQLITE_OPEN_READWRITE, 1000);
  struct Case { const char* sql; std::vector<TSQLiteValue> params; const char* message; };
  // The rows run in order on one connection. An empty message marks a statement that must succeed:
  // it stores 'a', and the next row needs that entry to break the primary key.
  const Case cases[] = {
      {"SELECT nosuch FROM config", {}, "no such column: nosuch"},
      {"SELECT 1; DELETE FROM config", {}, "more than one statement"},
      {"SELECT ?", {}, "takes 1 parameters, 0 given"},
      {"INSERT INTO config VALUES('a', 1)", {}, ""},
      {"INSERT INTO config VALUES('a', 2)", {}, "UNIQUE constraint failed"},
  };
  for (const Case& c : cases) {
    if (!*c.message) {
      db.ExecSQL(c.sql, c.params);
      continue;
    }
    try {
      db.GetTable(c.sql, c.params);
      ADD_FAILURE() << c.sql;
    } catch (const ESQLiteException& e) {
      // Looks for the message inside the text, so the exception may add words of its own around
      // it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.sql << ": " << e.what();
    }
  }
  // The one row is the successful insert. The refused second insert left nothing behind.
  EXPECT_EQ(db.GetTable("SELECT count(*) FROM config").FieldAsInteger(0), 1);
}

TEST_F(SQLiteDb, ReadOnlyNeitherWritesNorCreates) {
  {
    TSQLiteDatabase ro(path, SQLITE_OPEN_READONLY, 1000);
    // The statement itself is valid and the table exists, so the read-only open is the reason for
    // the failure. The count below confirms that nothing was stored.
    EXPECT_THROW(ro.ExecSQL("INSERT INTO config VALUES('x', 'y')"), ESQLiteException);
    EXPECT_EQ(ro.GetTable("SELECT count(*) FROM config").FieldAsInteger(0), 0);
  }
  std::string missing = dir + "/missing.db";
  try {
    TSQLiteDatabase db(missing, SQLITE_OPEN_READONLY, 1000);
    ADD_FAILURE() << "opened a missing file";
  } catch (const ESQLiteException& e) {
    // The message must carry the path, so that a user can tell which file could not be opened.
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SQLiteDb, AWriterHoldingTheLockMakesTheReaderGiveUpWithAnError) {
  TSQLiteDatabase writer(path, SQLITE_OPEN_READWRITE, 0);
  // An exclusive transaction in the file's default journal mode keeps other connections from
  // reading. The reader waits at most its 50 ms and then has to fail, not hang.
  writer.ExecSQL("BEGIN EXCLUSIVE");
  TSQLiteDatabase reader(path, SQLITE_OPEN_READONLY, 50);
  try {
    reader.GetTable("SELECT count(*) FROM config");
    ADD_FAILURE() << "read through an exclusive lock";
  } catch (const ESQLiteException& e) {
    // SQLite may return an extended code; its low byte is the primary code, so the mask accepts
    // the busy variants as well.
    EXPECT_EQ(e.Code() & 0xff, SQLITE_BUSY) << e.what();
  }
  writer.ExecSQL("COMMIT");
  // The failed read must not spoil the connection: the same reader works once the lock is gone.
  EXPECT_EQ(reader.GetTable("SELECT count(*) FROM config").FieldAsInteger(0), 0);
}

}  // namespace
