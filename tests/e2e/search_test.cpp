// The search page through the real program: what is searched for whom,
// ranking, paging, the length limit, the newest wiki version only, and
// attachment hits that are escaped and follow their owner's rights.
#include <gtest/gtest.h>

#include <string>

#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;

class Search : public cwtest::site_test {
 protected:
  void SetUp() override {
    site_test::SetUp();
    sql("INSERT INTO user(id,capabilities) VALUES('anonymous','jor');"
        "INSERT INTO ticket(tn,title,description,remarks) VALUES(1,'Parser crash','it''s broken',NULL),"
        " (2,'Other','the parser crashes','');"
        "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES(5,100,'',0,'bob','Fix the Parser');"
        "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES"
        " ('ParserNotes',-200,0,'bob','','current text about lexers'),"
        " ('ParserNotes',-100,0,'bob','','old text about zebras');"
        "INSERT INTO file(isdir,base,dir,lastcn) VALUES(1,'src','',5),(0,'parser.c','src',5),(0,'top.c','',5);"
        "INSERT INTO attachment(atn,tn,size,date,user,mime,fname,description,content) VALUES"
        " (7,1,1,100,'bob','text/plain','<img src=x>parser.txt','',x'00'),"
        " (8,'ParserNotes',1,100,'bob','text/plain','wiki-parser.txt','',x'00'),"
        " (9,0,1,100,'bob','text/plain','setup-parser.txt','',x'00');");
  }
  reply find(const std::string& query) { return get(client(), "search", query); }
  std::string caps(const std::string& letters) {
    return sql("UPDATE user SET capabilities='" + letters + "' WHERE id='anonymous';");
  }
};

TEST_F(Search, EveryKindIsFoundRankedAndLinked) {
  reply r = find("s=parser");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string& b = r.body;
  // Ranked: whole words of the same case (10) before other case (8) before
  // parts of words (6).
  std::size_t notes = b.find("Wiki Page <a href=\"wiki?p=ParserNotes\">");
  std::size_t ticket2 = b.find("<a href=\"tktview?tn=2\">#2</a>");
  std::size_t checkin = b.find("chngview?cn=5");
  EXPECT_NE(ticket2, std::string::npos) << b;
  EXPECT_NE(checkin, std::string::npos);
  EXPECT_NE(notes, std::string::npos);
  EXPECT_LT(ticket2, notes);
  EXPECT_NE(b.find("File <a href=\"rlog?f=src%2Fparser.c\">src/parser.c</a>"), std::string::npos) << b;
  EXPECT_NE(b.find("the <b>parser</b> crashes"), std::string::npos);
  // Attachment names are escaped; the setup area's files are not searched.
  EXPECT_NE(b.find("&lt;img src=x&gt;parser.txt</a> to"), std::string::npos);
  EXPECT_EQ(b.find("<img src=x>"), std::string::npos);
  EXPECT_EQ(b.find("setup-parser.txt"), std::string::npos);
  EXPECT_NE(b.find("wiki page <a href=\"wiki?p=ParserNotes\">ParserNotes</a>"), std::string::npos);
  // A directory loses its leading slash.
  reply d = find("s=src");
  EXPECT_NE(d.body.find("Directory <a href=\"dir?d=src\">src</a>"), std::string::npos) << d.body;
}

TEST_F(Search, QuotesInTheTextAreJustText) {
  reply r = find("s=" + cwtest::form_encode("it's"));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<a href=\"tktview?tn=1\">#1</a>"), std::string::npos) << r.body;
  reply odd = find("s=" + cwtest::form_encode("%s %n ') UNION SELECT 1,2,3,4,5,6 --"));
  EXPECT_EQ(odd.status, 200) << odd.body;
}

TEST_F(Search, OnlyTheNewestWikiVersionCounts) {
  EXPECT_NE(find("s=lexers").body.find("wiki?p=ParserNotes"), std::string::npos);
  EXPECT_NE(find("s=zebras").body.find("No results for <strong>zebras</strong>"), std::string::npos);
}

TEST_F(Search, WhatIsSearchedFollowsTheCapabilities) {
  // Only j: no choice of kinds, wiki pages only.
  caps("j");
  reply j = find("s=parser");
  EXPECT_EQ(j.body.find("Look in:"), std::string::npos);
  EXPECT_NE(j.body.find("wiki?p=ParserNotes"), std::string::npos);
  EXPECT_EQ(j.body.find("tktview"), std::string::npos);
  EXPECT_EQ(j.body.find("rlog?f="), std::string::npos);
  // o and j but not r: ticket attachments stay hidden, wiki ones show.
  caps("oj");
  reply oj = find("s=parser");
  EXPECT_NE(oj.body.find("Look in:"), std::string::npos);
  EXPECT_NE(oj.body.find("wiki-parser.txt"), std::string::npos);
  EXPECT_EQ(oj.body.find("img src=x"), std::string::npos) << oj.body;
  // o and r but not j: the other way round.
  caps("or");
  reply orr = find("s=parser");
  EXPECT_EQ(orr.body.find("wiki-parser.txt"), std::string::npos);
  EXPECT_NE(orr.body.find("img src=x"), std::string::npos);
  // Nothing to search: the login page.
  caps("");
  EXPECT_EQ(find("s=parser").status, 302);
}

TEST_F(Search, ThirtyHitsAPageWithMore) {
  std::string rows;
  for (int i = 10; i < 41; ++i)
    rows += (rows.empty() ? "" : ",") + std::string("(") + std::to_string(i) + ",'needle " + std::to_string(i) + "')";
  sql("INSERT INTO ticket(tn,title) VALUES" + rows + ";");
  reply p0 = find("s=needle&t=1");
  std::size_t hits = 0;
  for (std::size_t at = 0; (at = p0.body.find("<p>Ticket ", at)) != std::string::npos; ++at) ++hits;
  EXPECT_EQ(hits, 30u);
  EXPECT_NE(p0.body.find("<a href=\"search?s=needle&amp;t=1&amp;c=0&amp;w=0&amp;f=0&amp;p=1\">More</a>"),
            std::string::npos)
      << p0.body;
  reply p1 = find("s=needle&t=1&p=1");
  hits = 0;
  for (std::size_t at = 0; (at = p1.body.find("<p>Ticket ", at)) != std::string::npos; ++at) ++hits;
  EXPECT_EQ(hits, 1u);
  EXPECT_NE(p1.body.find("p=0\">1</a>\n2\n"), std::string::npos) << p1.body;
  EXPECT_EQ(p1.body.find(">More</a>"), std::string::npos);
}

TEST_F(Search, TheTextIsLimitedAfterQuotesAreDoubled) {
  // 99 characters once quotes are doubled: searched.
  std::string fits = "parser " + std::string(46, '\'');
  EXPECT_NE(find("s=" + cwtest::form_encode(fits)).body.find("tktview?tn=2"), std::string::npos);
  // 100: no query, the no-results message.
  std::string over = "parser " + std::string(46, '\'') + "x";
  reply r = find("s=" + cwtest::form_encode(over));
  EXPECT_EQ(r.body.find("tktview?tn=2"), std::string::npos);
  EXPECT_NE(r.body.find("No results for"), std::string::npos);
}

}  // namespace
