// A small project database for the renderer tests: the tables the renderer
// reads, a few rows in each, and helpers that render into a string.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace markup_test {

// Gives each renderer test its own small database, a fresh visitor and emptied caches, so that no
// test sees what another left behind. SetUp opens the database, fills it and logs bob in; a test
// may then add formatter rows or change the capabilities before it renders into a string. The
// visitor and the reply are globals shared with the renderer, which is why TearDown resets the
// visitor. Capability letters index the flags as letter minus 'a', so 'a' is slot 0 and only
// lower-case letters are valid.
inline void set_caps(const char* letters) {
  for (bool& b : g_user.caps) b = false;
  for (const char* p = letters; *p; p++) g_user.caps[*p - 'a'] = true;
}

// The reply is emptied before and taken after, so the result holds this rendering alone; anything
// a test had already written to the reply is lost.
inline std::string render(const std::string& text, const char* suffix = "", const char* owner = nullptr) {
  reply_reset();
  render_markup(text.c_str(), suffix, owner);
  return reply_take_body();
}

class MarkupDb : public ::testing::Test {
 protected:
  void SetUp() override {
    cwtest::use_empty_database(dir_, "proj");
    // The rows carry edge cases: ticket 12 has markup characters and quotes in its title, ticket
    // 20 has a NULL title, and 'bob' is both a user and a wiki page.
    db_execute(
        "CREATE TABLE config(name text primary key, value text);"
        "INSERT INTO config VALUES('cvsroot','/var/cvs root');"
        "CREATE TABLE user(id text primary key, name text, email text, passwd text, capabilities text);"
        "INSERT INTO user VALUES('bob','Bob','bob@x','','jnor');"
        "CREATE TABLE wiki(name text, invtime int, locked boolean, who text, ipaddr text, text clob);"
        "INSERT INTO wiki VALUES('HomePage',-1,0,'bob','',''),('bob',-1,0,'bob','','');"
        "CREATE TABLE ticket(tn integer primary key, type text, status text, title text);"
        "INSERT INTO ticket(tn,status,title) VALUES(12,'new','Crash <on> \"start\"'),"
        "(13,'closed','Fixed one'),(20,'active',NULL);"
        "CREATE TABLE chng(cn integer primary key, date int, branch text, milestone int, user text,"
        " directory text, message text);"
        "INSERT INTO chng VALUES(7,0,'',0,'alice','src','Fix the <parser>'),"
        "(8,0,'dev',0,'bob','src','Branch work'),(9,0,'',1,'carol','','Release 1.0');"
        "CREATE TABLE filechng(cn int, filename text, vers text, prevvers text, chngtype int, nins int,"
        " ndel int);"
        "INSERT INTO filechng VALUES(7,'src/main.c','1.2','1.1',0,1,1),(7,'top.c','1.1','',1,1,0);"
        "CREATE TABLE attachment(atn integer primary key, tn int, size int, date int, user text, mime text,"
        " fname text, description text, content blob);"
        "INSERT INTO attachment(atn,tn,fname) VALUES(5,3,'shot.png'),(6,3,'shot.png.old'),"
        "(8,3,'a b&c.png'),(9,'WikiPage','logo.gif');"
        "CREATE TABLE markup(markup text primary key, type int, formatter text, description text);");
    config_drop_cache();
    markup_forget_cache();
    g_user = visitor_t{};
    g_user.id = "bob";
    g_user.anonymous = false;
    // Must follow the reset of g_user. These letters decide what the visitor may do, not the
    // capabilities column of bob's row, which also lists n.
    set_caps("jor");
  }
  void TearDown() override {
    db_close();
    g_user = visitor_t{};
    markup_forget_cache();
  }
  void add_markup(const char* name, int type, const char* formatter, const char* description = "") {
    db_execute("INSERT INTO markup VALUES('%q',%d,'%q','%q')", name, type, formatter, description);
  }
  cwtest::temp_dir dir_;
};

}  // namespace markup_test
