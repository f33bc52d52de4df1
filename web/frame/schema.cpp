// The project database schema: the upgrade steps from version 1.0 to 2.2,
// the init command (the 1.0 script followed by every step) and the
// schema half of the update command.
#include "frame/schema.h"

#include <crypt.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/auth.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/schema_internal.h"
#include "frame/wiki_builtin.h"

namespace {

// Set by schema_set_history_hooks and read only inside the upgrade steps 1.1, 1.9 and 2.1. Each of
// them goes through need() at the point of use and only when the database is not fresh, so init
// works without hooks while an upgrade of an old database must have them set first.
schema_history_hooks g_history;

// A history helper the step needs; its absence is a fault of the program.
template <class F>
F need(F f) {
  if (!f) db_error_page_sql(nullptr, nullptr, _("The schema upgrade has no check-in history helpers"));
  return f;
}

// ---------------------------------------------------------------- helpers

const char k_salt_chars[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A number column for SQL: NULL for "", else the quoted text (the column's
// affinity makes it a number again).
std::string sql_value(const std::string& v) {
  return v.empty() ? std::string("NULL") : db_printf("%Q", v);
}

// A hash of password (which may be empty) by the method of new passwords;
// "" when hashing fails.
std::string new_hash(const std::string& password) {
  std::string h;
  return password_hash(password, &h) ? h : std::string();
}

// SQL function crypt(passwd), registered only while step 1.2 runs. Returning without setting a
// result gives SQL NULL, so an account with a NULL password keeps NULL. A failed hash becomes an
// SQL error that aborts the statement, rather than storing "" as if it were a hash.
void f_crypt(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const char* pw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  // An empty plain-text password is hashed like any other, so the step
  // cannot fail on it (which would stop every request for good).
  std::string h = new_hash(pw ? pw : "");
  if (h.empty()) {
    sqlite3_result_error(ctx, "unable to hash a password", -1);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because h is destroyed when
  // this function returns.
  sqlite3_result_text(ctx, h.c_str(), static_cast<int>(h.size()), SQLITE_TRANSIENT);
}

// SQL function decode(content, size), registered only while step 2.0 runs. NULL or empty content,
// or a size of zero or less, gives NULL. Otherwise schema_attachment_decode does the work and the
// result is a blob of exactly size bytes.
void f_decode(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  long long size = sqlite3_value_int64(argv[1]);
  int n = sqlite3_value_bytes(argv[0]);
  const char* p = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  if (!p || n <= 0 || size <= 0) return;
  // A size beyond what the database can store could never be written
  // back: refused before a buffer of that size is made.
  if (size > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1)) {
    db_error_page_sql(std::strerror(ENOMEM), nullptr,
                      db_printf(_("f_decode: Unable to allocate %lld bytes"), size));
  }
  std::string out;
  try {
    out = schema_attachment_decode(std::string(p, static_cast<std::size_t>(n)), size);
  } catch (const std::bad_alloc&) {
    db_error_page_sql(std::strerror(ENOMEM), nullptr,
                      db_printf(_("f_decode: Unable to allocate %lld bytes"), size));
  }
  sqlite3_result_blob64(ctx, out.data(), out.size(), SQLITE_TRANSIENT);
}

void register_temp_function(const char* name, int nargs, void (*fn)(sqlite3_context*, int, sqlite3_value**)) {
  sqlite3_create_function(db_open(), name, nargs, SQLITE_UTF8, nullptr, fn, nullptr, nullptr);
}
// Passing null callbacks removes the function from the connection. The name, argument count and
// encoding have to match those given to register_temp_function, since SQLite keeps a separate
// entry for each combination.
void drop_temp_function(const char* name, int nargs) {
  sqlite3_create_function(db_open(), name, nargs, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- steps

// fresh: a new database (init): the scripts only, no data conversion.
void step_1_1(bool fresh, const std::string&) {
  db_execute(
      "CREATE TABLE xref(tn int, cn int);\n"
      "CREATE INDEX xref_idx1 ON xref(tn);\n"
      "CREATE INDEX xref_idx2 ON xref(cn);\n");
  if (fresh) return;
  db_execute("DELETE FROM xref;");
  db_result r = db_query("SELECT cn, message FROM chng WHERE NOT milestone");
  // A fresh database has no check-ins, so only an upgrade gets here. Each check-in that is not a
  // milestone is handed to the hook with its number and message, to fill the table made above.
  for (std::size_t i = 0; i < r.rows(); ++i) need(g_history.xref_add)(std::atoi(r.at(i, 0).c_str()), r.at(i, 1).c_str());
}

void step_1_2(bool fresh, const std::string&) {
  db_execute(
      "CREATE TABLE cookie(\n"
      "  cookie char(32) primary key,\n"
      "  user text,\n"
      "  expires int,\n"
      "  ipaddr varchar(32),\n"
      "  agent text\n"
      ");\n"
      "CREATE TABLE wiki(\n"
      "  name text,\n"
      "  invtime int,\n"
      "  locked boolean,\n"
      "  who text,\n"
      "  ipaddr text,\n"
      "  text clob,\n"
      "  UNIQUE(name,invtime)\n"
      ");\n");
  if (fresh) return;
  // The stored passwords are plain text until this statement and hashes after it, so running it
  // twice would hash the hashes. The caller prevents that by recording version 1.2 in the same
  // transaction.
  register_temp_function("crypt", 1, f_crypt);
  db_execute(
      "REPLACE INTO user(id,name,email,passwd,notify,http,capabilities)"
      "   SELECT id, name, email, crypt(passwd), notify, http, capabilities"
      "   FROM user;");
  drop_temp_function("crypt", 1);
}

void step_1_3(bool, const std::string&) {
  db_execute(
      "CREATE TABLE attachment(\n"
      "  atn integer primary key,\n"
      "  tn int,\n"
      "  size int,\n"
      "  date int,\n"
      "  user text,\n"
      "  mime text,\n"
      "  fname text,\n"
      "  content blob\n"
      ");\n"
      "CREATE INDEX attachment_idx1 ON attachment(tn);\n");
}

void step_1_4(bool, const std::string&) {
  // The subsystem names must be copied into enums before subsyst is dropped; their rowid becomes
  // the idx that orders them. The ticket table is rebuilt by rename, create, copy and drop, the
  // pattern later steps use too. Columns not named in the copy, here extra1 to extra5, are NULL in
  // old tickets. ticket_idx1 comes last because it has to be built on the new table, not the
  // renamed one.
  db_execute(
      "DROP INDEX chng_idx;\n"
      "CREATE INDEX chng_idx1 ON chng(date,user);\n"
      "DROP INDEX filechng_idx;\n"
      "CREATE INDEX filechng_idx1 ON filechng(cn,filename);\n"
      "DROP INDEX tktchng_idx1;\n"
      "CREATE INDEX tktchng_idx1 ON tktchng(chngtime);\n"
      "CREATE INDEX wiki_idx1 ON wiki(invtime);\n"
      "CREATE TABLE enums(\n"
      "  type text,\n"
      "  idx int,\n"
      "  name text,\n"
      "  value text,\n"
      "  color text\n"
      ");\n"
      "CREATE INDEX enums_idx1 ON enums(type, idx);\n"
      "CREATE INDEX enums_idx2 ON enums(name, type);\n"
      "INSERT INTO enums VALUES('status',1,'new','New','#f2dcdc');\n"
      "INSERT INTO enums VALUES('status',2,'review','Review','#e8e8bd');\n"
      "INSERT INTO enums VALUES('status',3,'defer','Defer','#cacae5');\n"
      "INSERT INTO enums VALUES('status',4,'active','Active','#f2dcdc');\n"
      "INSERT INTO enums VALUES('status',5,'fixed','Fixed','#cfe8bd');\n"
      "INSERT INTO enums VALUES('status',6,'tested','Tested','#bde5d6');\n"
      "INSERT INTO enums VALUES('status',7,'closed','Closed','#c8c8c8');\n"
      "INSERT INTO enums VALUES('type',1,'code','Code Defect','#f2dcdc');\n"
      "INSERT INTO enums VALUES('type',2,'doc','Documentation','#e8e8bd');\n"
      "INSERT INTO enums VALUES('type',3,'todo','Action Item','#cacae5');\n"
      "INSERT INTO enums VALUES('type',4,'new','Enhancement','#cfe8bd');\n"
      "INSERT INTO enums VALUES('type',5,'event','Incident','#c8c8c8');\n"
      "INSERT INTO enums SELECT 'subsys', rowid, name, name, '' FROM subsyst;\n"
      "DROP TABLE subsyst;\n"
      "ALTER TABLE ticket RENAME TO old_ticket;\n"
      "CREATE TABLE ticket(\n"
      "  tn integer primary key,\n"
      "  type text,\n"
      "  status text,\n"
      "  origtime int,\n"
      "  changetime int,\n"
      "  derivedfrom int,\n"
      "  version text,\n"
      "  assignedto text,\n"
      "  severity int,\n"
      "  priority text,\n"
      "  subsystem text,\n"
      "  owner text,\n"
      "  title text,\n"
      "  contact text,\n"
      "  extra1 numeric,\n"
      "  extra2 numeric,\n"
      "  extra3 numeric,\n"
      "  extra4 numeric,\n"
      "  extra5 numeric,\n"
      "  description text,\n"
      "  remarks text\n"
      ");\n"
      "INSERT INTO ticket(tn,type,status,origtime,changetime,derivedfrom,version,\n"
      "    assignedto,severity,priority,subsystem,owner,title,contact,description,remarks)\n"
      "  SELECT tn,type,status,origtime,changetime,derivedfrom,version,\n"
      "    assignedto,severity,priority,subsystem,owner,title,contact,description,remarks\n"
      "  FROM old_ticket;\n"
      "DROP TABLE old_ticket;\n"
      "CREATE INDEX ticket_idx1 ON ticket(origtime);\n");
}

void step_1_5(bool, const std::string&) {
  db_execute(
      "CREATE TABLE inspect(\n"
      "  cn integer not null,\n"
      "  inspecttime int not null,\n"
      "  inspector text not null,\n"
      "  ticket int,\n"
      "  result text\n"
      ");\n"
      "CREATE INDEX inspect_idx1 ON inspect(inspecttime);\n"
      "CREATE INDEX inspect_idx2 ON inspect(cn);\n"
      "CREATE INDEX tktchng_idx2 ON tktchng(tn);\n"
      "CREATE TABLE access_load(\n"
      "  ipaddr text primary key,\n"
      "  lastaccess time,\n"
      "  load real\n"
      ");\n");
}

void step_1_6(bool, const std::string&) {
  // Three rebuilds, each adding one column: captcha, description and directory. The copies name
  // their columns explicitly, so existing rows get NULL in the new one and the position of the new
  // column does not matter.
  db_execute(
      "ALTER TABLE access_load RENAME TO old_access_load;\n"
      "CREATE TABLE access_load(\n"
      "  ipaddr text primary key,\n"
      "  lastaccess time,\n"
      "  load real,\n"
      "  captcha int\n"
      ");\n"
      "INSERT INTO access_load(ipaddr,lastaccess,load)\n"
      "  SELECT ipaddr,lastaccess,load FROM old_access_load;\n"
      "DROP TABLE old_access_load;\n"
      "ALTER TABLE attachment RENAME TO old_attachment;\n"
      "CREATE TABLE attachment(\n"
      "  atn integer primary key,\n"
      "  tn int,\n"
      "  size int,\n"
      "  date int,\n"
      "  user text,\n"
      "  mime text,\n"
      "  fname text,\n"
      "  description text,\n"
      "  content blob\n"
      ");\n"
      "INSERT INTO attachment(atn,tn,size,date,user,mime,fname,content)\n"
      "  SELECT atn,tn,size,date,user,mime,fname,content FROM old_attachment;\n"
      "DROP TABLE old_attachment;\n"
      "ALTER TABLE chng RENAME TO old_chng;\n"
      "CREATE TABLE chng(\n"
      "  cn integer primary key,\n"
      "  date int,\n"
      "  branch text,\n"
      "  milestone int,\n"
      "  user text,\n"
      "  directory text,\n"
      "  message text\n"
      ");\n"
      "INSERT INTO chng(cn,date,branch,milestone,user,message)\n"
      "  SELECT cn,date,branch,milestone,user,message FROM old_chng;\n"
      "DROP TABLE old_chng;\n");
}

void step_1_7(bool, const std::string&) {
  db_execute(
      "CREATE TABLE markup(\n"
      "  markup text primary key,\n"
      "  type int,\n"
      "  formatter text,\n"
      "  description text\n"
      ");\n"
      "CREATE INDEX markup_idx1 ON markup(markup);\n");
}

// Shared by steps 1.8 and 1.9. Step 1.9 copies with SELECT * for svn and git, which relies on both
// tables having the same columns in the same order, so a change to this text affects both steps.
const char k_filechng_table[] =
    "CREATE TABLE filechng(\n"
    "  cn int,\n"
    "  filename text,\n"
    "  vers text,\n"
    "  prevvers text,\n"
    "  chngtype int,\n"
    "  nins int,\n"
    "  ndel int,\n"
    "  UNIQUE(filename,vers)\n"
    ");\n";

void step_1_8(bool, const std::string&) {
  // Two rows for one file version would break the new UNIQUE constraint
  // for ever; the row of the earliest check-in is kept.
  db_execute(
      "ALTER TABLE filechng RENAME TO old_filechng;\n"
      "%s"
      "INSERT OR IGNORE INTO filechng(cn,filename,vers,nins,ndel)\n"
      "  SELECT cn,filename,vers,nins,ndel FROM old_filechng ORDER BY cn, rowid;\n"
      "DROP TABLE old_filechng;\n",
      k_filechng_table);
}

// Recomputes prevvers and chngtype from the CVS revision numbers.
void step_1_9_cvs() {
  // Newest check-in first within each file, so the predecessor of a row can only be found further
  // down. The vers order is plain text order ("1.9" comes before "1.10" here) and merely settles
  // rows of the same check-in.
  db_result r = db_query("SELECT cn,filename,vers,nins,ndel FROM old_filechng2 ORDER BY filename,cn DESC,vers DESC");
  std::size_t n = r.rows();
  std::size_t i = 0;
  while (i < n) {
    std::size_t end = i;
    while (end < n && r.at(end, 1) == r.at(i, 1)) ++end;
    // Rows i..end-1 are one file's, newest first.
    const std::string& file = r.at(i, 1);
    // The type for the newest revision of a file: 0 when the file is still live, 2 when it is
    // gone. Type 1 is given below to a row without a stored predecessor.
    int base = need(g_history.file_is_live)("cvs", file) ? 0 : 2;
    int next = base;
    // Example with rows 1.3, 1.2, 1.1, where the hook gives 1.2, 1.1 and "" in turn. A live file
    // gets types 0, 0, 1; a file that is gone gets 2, 0, 1, because only its newest revision takes
    // the base value. The prevvers values are 1.2, 1.1 and "" in both cases.
    for (std::size_t k = i; k < end; ++k) {
      std::string prev = need(g_history.previous_revision_step)(r.at(k, 2));
      // The computed predecessor counts only if it is stored for this file. If history begins at
      // 1.5, then 1.4 is not found, and 1.5 is written as type 1 with an empty prevvers.
      bool kept = false;
      if (!prev.empty())
        for (std::size_t j = k + 1; j < end && !kept; ++j) kept = r.at(j, 2) == prev;
      std::string sql = db_printf(
          "INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel) VALUES(%s,%Q,%Q,%Q,%d,%s,%s)",
          sql_value(r.at(k, 0)), file, r.at(k, 2), kept ? prev : std::string(), kept ? next : 1,
          sql_value(r.at(k, 3)), sql_value(r.at(k, 4)));
      // The text has already been through db_printf, so it is passed on as finished SQL; a '%' in
      // a file name must not be taken for a format a second time.
      db_execute_sql(sql);
      // A row without a stored predecessor ends a chain of revisions. The row after it then starts
      // another chain and is treated like a newest revision again, with the base type.
      next = kept ? 0 : base;
    }
    i = end;
  }
}

// Step 1.8 left prevvers and chngtype unset, and this step fills them for CVS. For svn and git the
// rows are copied unchanged and svnlastupdate is set back to 0. During init the backend is "",
// which has no effect because fresh skips both branches.
void step_1_9(bool fresh, const std::string& backend) {
  db_execute("ALTER TABLE filechng RENAME TO old_filechng2;\n%s", k_filechng_table);
  if (!fresh) {
    if (backend == "svn" || backend == "git") {
      db_execute(
          "INSERT INTO filechng SELECT * FROM old_filechng2;\n"
          "REPLACE INTO config(name,value) VALUES('svnlastupdate','0');\n");
    } else {
      step_1_9_cvs();
    }
  }
  db_execute("DROP TABLE old_filechng2;");
  if (!fresh) db_execute("CREATE INDEX filechng_idx1 ON filechng(filename,vers);");
}

void step_2_0(bool fresh, const std::string&) {
  // A new database has no attachments to convert. For an old one the SELECT lists its values in
  // the column order of the table made by step 1.6, since the REPLACE names no columns. Like the
  // password step, this must run once only: decoding already decoded content would destroy it.
  if (fresh) return;
  register_temp_function("decode", 2, f_decode);
  db_execute(
      "REPLACE INTO attachment"
      "   SELECT atn, tn, size, date, user, mime, fname, description,"
      "          decode(content,size)  FROM attachment;");
  drop_temp_function("decode", 2);
}

void step_2_1(bool fresh, const std::string&) {
  // The copied rows have NULL in lastcn, as the old table had no such column. The rebuild hook
  // below runs after the new table is in place.
  db_execute(
      "ALTER TABLE file RENAME TO old_file;\n"
      "CREATE TABLE file(\n"
      "  isdir boolean,\n"
      "  base text,\n"
      "  dir text,\n"
      "  lastcn int,\n"
      "  unique(dir,base)\n"
      ");\n"
      "INSERT INTO file(isdir,base,dir) SELECT isdir,base,dir FROM old_file;\n"
      "DROP TABLE old_file;\n");
  // Without file versions there is nothing to rebuild from.
  if (!fresh && db_exists("SELECT 1 FROM filechng")) need(g_history.file_table_rebuild)();
}

void step_2_2(bool, const std::string&) {
  db_execute(
      "CREATE TABLE tool(\n"
      "  name text primary key,\n"
      "  perms text,\n"
      "  object text,\n"
      "  command text,\n"
      "  description text\n"
      ");\n");
}

struct schema_step {
  const char* version;
  void (*run)(bool fresh, const std::string& backend);
};

// Must stay in ascending order, with the current version last. schema_run_upgrades compares
// versions with strcmp, which works while each part is a single digit; "1.10" would sort before
// "1.2" and its step would be skipped or run at the wrong point.
const schema_step k_steps[] = {
    {"1.1", step_1_1}, {"1.2", step_1_2}, {"1.3", step_1_3}, {"1.4", step_1_4},
    {"1.5", step_1_5}, {"1.6", step_1_6}, {"1.7", step_1_7}, {"1.8", step_1_8},
    {"1.9", step_1_9}, {"2.0", step_2_0}, {"2.1", step_2_1}, {"2.2", step_2_2},
};

void set_schema(const char* version) {
  db_execute("REPLACE INTO config(name,value) VALUES('schema',%Q);", version);
}

// A stored version this program can start upgrading from: 1.0 or the
// version of any step but the last.  Versions are names, not numbers
// ("10.0" sorts before "2.2" as text): only these exact texts count.
bool known_old_version(const std::string& version) {
  // 1.0 has no entry in k_steps because it is the starting point, made by the 1.0 script.
  if (version == "1.0") return true;
  for (const schema_step& step : k_steps)
    if (version == step.version && version != k_schema_current) return true;
  return false;
}

// Declared noreturn, so the callers carry on as if the version were known; the error page call
// must therefore end the process. Inside a transaction the caller rolls back first.
[[noreturn]] void refuse_unknown(const std::string& version) {
  db_error_page_sql(
      nullptr, nullptr,
      text_printf(_("The database has schema version %s, which this program (schema version %s) does not "
                    "know; nothing was changed"),
                  version, k_schema_current));
}

}  // namespace

void schema_set_history_hooks(const schema_history_hooks& hooks) { g_history = hooks; }

// ---------------------------------------------------------------- passwords

std::string schema_password_hash(const std::string& password) {
  // Unlike f_crypt, which hashes an empty password, this returns "" for one. schema_init takes ""
  // as failure, so no setup account is created with an empty password.
  if (password.empty()) return "";
  return new_hash(password);
}

// ---------------------------------------------------------------- attachments

std::string schema_attachment_decode(const std::string& content, long long size) {
  // The first byte is an offset added, modulo 256, to each byte that follows. A byte 01 starts an
  // escape: 01 01 stands for 0, 01 02 for 1 and 01 03 for 39, before the offset is added. Example:
  // the bytes 05 41 01 03 with size 2 give 41+5 = 46 hex and 39+5 = 44, which is "F,".
  if (content.empty() || size <= 0) return std::string();
  // The result has this length whatever the content holds. If the content runs out or an escape is
  // unknown, the remaining bytes stay zero; content beyond size bytes is ignored.
  std::string out(static_cast<std::size_t>(size), '\0');
  unsigned char e = static_cast<unsigned char>(content[0]);
  std::size_t j = 0;
  for (std::size_t i = 1; i < content.size() && j < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(content[i]);
    if (c == 0x01) {
      if (++i >= content.size()) break;
      unsigned char x = static_cast<unsigned char>(content[i]);
      if (x == 0x01)
        c = 0;
      else if (x == 0x02)
        c = 1;
      else if (x == 0x03)
        c = 39;
      else
        break;
    }
    out[j++] = static_cast<char>((e + c) & 0xff);
  }
  return out;
}

// ---------------------------------------------------------------- upgrade

std::string schema_upgrade_backend() {
  // Only step 1.9 looks at the result. A recognised scm setting in the database wins, then the
  // back end already selected for this process, then CVS.
  std::string scm = config_get("scm", "");
  if (scm_known(scm)) return scm;
  if (!scm_backend.name.empty()) return scm_backend.name;
  return "cvs";
}

// Runs the steps above the stored version up to and including upto, each in its own transaction,
// so an interruption loses at most the step in progress and the next call resumes there. Returns
// true only if this process ran a step itself, not when another process did the work.
bool schema_run_upgrades(const std::string& backend, const char* upto) {
  // A database without a schema entry counts as version 1.0.
  std::string stored = config_get("schema", "1.0");
  if (stored == k_schema_current) return false;
  if (!known_old_version(stored)) refuse_unknown(stored);
  bool ran = false;
  for (const schema_step& step : k_steps) {
    if (std::strcmp(step.version, stored.c_str()) <= 0) continue;
    if (std::strcmp(step.version, upto) > 0) break;
    // Another process may have upgraded since the version was read: the
    // exclusive transaction makes it wait, and the version is read again.
    db_execute("BEGIN EXCLUSIVE;");
    std::string now_stored = db_short_value("1.0", "SELECT value FROM config WHERE name='schema'");
    if (now_stored != k_schema_current && !known_old_version(now_stored)) {
      db_rollback();
      refuse_unknown(now_stored);
    }
    // Example: this process read 1.8 and waited at step 1.9 while another one upgraded to 2.1. The
    // step is skipped, stored becomes 2.1, the test at the top of the loop passes over 2.0 and 2.1
    // without locking, and 2.2 is run here.
    if (now_stored == k_schema_current || std::strcmp(step.version, now_stored.c_str()) <= 0) {
      db_commit();
      stored = now_stored;
      continue;
    }
    step.run(false, backend);
    // Recorded before the commit, so a step's changes and its version number are stored together
    // or not at all. The password and attachment conversions depend on this, as they cannot be
    // repeated.
    set_schema(step.version);
    db_commit();
    stored = step.version;
    ran = true;
  }
  config_drop_cache();
  return ran;
}

namespace {
// Brings the additions without a schema version in and records their level;
// then, outside the transaction, the write-ahead log.  A database that
// cannot be written now (its folder is read-only, another writer holds it)
// keeps serving what it can and is tried again by the next request.
void bring_additions() {
  sqlite3* db = db_open();
  std::string sql = "BEGIN IMMEDIATE;\n" + schema_additions_sql() +
                    db_printf("REPLACE INTO config(name,value) VALUES('schema_additions',%Q);\nCOMMIT;",
                              k_schema_additions);
  // Called directly rather than through db_execute, so that a failure is just a return code here
  // and the request can go on.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Autocommit is off only while a transaction is open. If BEGIN itself failed there is nothing
    // to roll back; if a later statement failed, the lock must be released before the request
    // continues.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  config_drop_cache();
  db_use_wal();
}
}  // namespace

void schema_upgrade() {
  db_open();
  std::string stored = config_get("schema", "1.0");
  bool additions = config_get("schema_additions", "") == k_schema_additions;
  // The usual case: both levels are current, and no lock is taken. The two are checked separately
  // because the additions can change without a new schema version.
  if (stored == k_schema_current && additions) return;
  // Indexes and VACUUM follow only in the process that ran a step. VACUUM cannot run inside a
  // transaction, so it has to wait until the last step is committed.
  if (stored != k_schema_current && schema_run_upgrades(schema_upgrade_backend())) {
    schema_add_indexes();
    db_execute("VACUUM;");
  }
  bring_additions();
}

// ---------------------------------------------------------------- init

namespace {

// Also serves as the flag for cleanup: empty means there is nothing to remove. It is set once the
// temporary file exists and cleared after installation, so the exit handler does nothing after a
// successful init.
std::string g_init_temp;  // the database being built, removed on failure

// Runs at exit, which covers errors that end the process halfway through, and directly when
// installation fails. The database is closed before its file and SQLite's companion files are
// removed.
void remove_init_temp() {
  if (g_init_temp.empty()) return;
  db_close();
  unlink(g_init_temp.c_str());
  unlink((g_init_temp + "-journal").c_str());
  unlink((g_init_temp + "-wal").c_str());
  unlink((g_init_temp + "-shm").c_str());
  g_init_temp.clear();
}

const char* program_name() { return g_argv.empty() ? "cvswick" : g_argv[0].c_str(); }

// Prints the refusal itself, so callers only need to return their exit code.
bool same_user_ids() {
  if (getuid() == geteuid()) return true;
  std::fputs("Permission denied\n", stderr);
  return false;
}

// Reads a line from the terminal on standard input without echo.
bool prompt_password(std::string* out) {
  struct termios old {};
  // Fails when standard input is not a terminal, before anything is printed. The old settings are
  // kept so that echo can be restored after the line is read.
  if (tcgetattr(STDIN_FILENO, &old) != 0) return false;
  struct termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  std::fputs("Password for the setup account: ", stderr);
  std::fflush(stderr);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::fputs("\n", stderr);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *out = line;
  return true;
}

// The initial setup password: the environment, a prompt on a terminal, or
// a random one told once on standard error.
std::string setup_password() {
  const char* env = std::getenv("CVSWICK_SETUP_PASSWORD");
  if (env && *env) return env;
  std::string pw;
  // An empty answer at the prompt is not accepted as a password; it falls through to the random
  // one.
  if (isatty(STDIN_FILENO) && prompt_password(&pw) && !pw.empty()) return pw;
  std::string rnd = random_bytes(12);
  pw.clear();
  // Skipping the first two characters leaves the 62 digits and letters. Byte 0 gives '0', byte 61
  // gives 'z', and byte 62 wraps round to '0'.
  for (unsigned char c : rnd) pw += k_salt_chars[2 + c % 62];
  std::fprintf(stderr, "The initial password of the setup account is: %s\n", pw.c_str());
  return pw;
}

// Moves the finished database into place unless something took the name.
bool install_database(const std::string& from, const std::string& to) {
  // link() fails with EEXIST if the target name exists, so an existing database is not
  // overwritten. After success both names refer to one file, and removing the temporary name
  // completes the move.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // EINVAL and ENOSYS mean that the file system or the kernel does not support the no-replace
  // rename; only then is the plain rename tried. Other errors are real failures, and the temporary
  // file is left for the caller to remove.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (access(to.c_str(), F_OK) == 0) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

int schema_init() {
  if (!same_user_ids()) return 1;
  std::string path = g_project_name + ".db";
  struct stat st {};
  // lstat rather than stat, so a symbolic link with a missing target also counts as an existing
  // database.
  if (lstat(path.c_str(), &st) == 0) {
    std::fprintf(stderr, "%s: the database \"%s\" already exists\n", program_name(), path.c_str());
    return 1;
  }
  // The password is obtained and hashed before a file is created, so a failure here leaves nothing
  // to clean up.
  std::string password = setup_password();
  std::string hash = schema_password_hash(password);
  if (hash.empty()) {
    std::fprintf(stderr, "%s: unable to hash the setup password\n", program_name());
    return 1;
  }

  // Built beside the final path because link and rename work only within one file system. mkstemp
  // overwrites the X characters in place, hence the writable, null-terminated copy.
  std::string temp = path + ".init-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) {
    std::fprintf(stderr, "%s: unable to create \"%s\": %s\n", program_name(), path.c_str(), std::strerror(errno));
    return 1;
  }
  fchmod(fd, 0600);
  close(fd);
  g_init_temp = name.data();
  std::atexit(remove_init_temp);
  // From here on the database functions work on the temporary file. It is still empty, which
  // SQLite accepts as a new database.
  db_detail::set_path(g_init_temp);

  // One transaction covers the script, the steps and the initial content. There is no need to
  // check versions again between steps, as no other process knows this file.
  db_execute("BEGIN EXCLUSIVE;");
  db_execute_sql(k_schema_1_0_script);
  for (const schema_step& step : k_steps) {
    step.run(true, "");
    set_schema(step.version);
  }
  schema_add_indexes();
  // The setup account also reads and writes the wiki: the built-in help
  // that every setup page links to lives there.
  db_execute("UPDATE user SET passwd=%Q, capabilities='aijknoprsw' WHERE id='setup';", hash);
  db_execute("INSERT INTO config(name,value) VALUES('project_secret',%Q);", hex_encode(random_bytes(32)));
  if (std::strcmp(cw_language(), "zh-cn") == 0) schema_seed_chinese();
  db_execute("INSERT INTO config(name,value) VALUES('schema_additions',%Q);", k_schema_additions);
  config_drop_cache();
  wiki_builtin_load(wiki_builtin_pages_of_build());
  db_commit();
  db_execute("VACUUM;");  // the steps' table re-creations leave free pages
  db_use_wal();
  // Must come before the move: only the main file is installed, so SQLite has to finish with its
  // -wal file, whose name is derived from the temporary name, first.
  db_close();
  db_detail::set_path("");

  if (!install_database(g_init_temp, path)) {
    std::fprintf(stderr, "%s: unable to create \"%s\": %s\n", program_name(), path.c_str(),
                 errno == EEXIST ? "the file exists" : std::strerror(errno));
    remove_init_temp();
    return 1;
  }
  g_init_temp.clear();
  config_drop_cache();
  return 0;
}

int wiki_init() {
  if (!same_user_ids()) return 1;
  // The upgrade comes first because the wiki table exists only from version 1.2 on. The pages are
  // then loaded in one transaction, so readers see either the old set or the complete new one.
  schema_upgrade();
  db_begin_immediate();
  wiki_builtin_load(wiki_builtin_pages_of_build());
  db_commit();
  return 0;
}
