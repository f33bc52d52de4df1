// Capability letters, login tokens, user ids and password hashes.
#include "frame/auth.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Walks the array from a to z, so the result is alphabetical whatever the order of the grants.
// Expected strings must be sorted too: "rj" comes back as "jr".
std::string letters_of(const bool* caps) {
  std::string s;
  for (int i = 0; i < 26; i++)
    if (caps[i]) s += static_cast<char>('a' + i);
  return s;
}

// Starts with no capability set, so the result is exactly what the stored anonymous letters grant.
std::string anonymous(const char* stored) {
  bool caps[26] = {};
  caps_grant_anonymous(caps, stored);
  return letters_of(caps);
}

// Both grants work on one array, the anonymous letters first, so the user's own letters add to
// them and take none away.
std::string logged_in(const char* anon, const char* own) {
  bool caps[26] = {};
  caps_grant_anonymous(caps, anon);
  caps_grant_user(caps, own);
  return letters_of(caps);
}

std::string stored(const char* boxes) {
  bool checked[26] = {};
  // Each character is used directly as an index, so boxes may hold nothing but lower-case letters.
  for (const char* p = boxes; *p; p++) checked[*p - 'a'] = true;
  return caps_for_storage(checked);
}

TEST(Capabilities, AnonymousLetters) {
  struct { const char* in; const char* out; } cases[] = {
      {"", ""},
      {"as", ""},               // admin and setup give visitors nothing
      {"rj", "jr"},
      {"i", "io"},
      {"k", "jk"},
      {"w", "rw"},
      {"dnopq", "dnopq"},
      {"asw!Z", "rw"},
  };
  // In "asw!Z" the a and s give nothing, w brings r with it, and the characters that are no
  // lower-case letters are skipped, which leaves "rw".
  for (auto& c : cases) EXPECT_EQ(anonymous(c.in), c.out) << c.in;
}

TEST(Capabilities, LoggedInLetters) {
  struct { const char* anon; const char* own; const char* out; } cases[] = {
      {"rj", "n", "jnr"},                    // anonymous letters plus the user's own
      {"", "s", "adinopqrsw"},               // setup: no j, no k
      {"", "a", "ainopqrw"},
      {"", "k", "jk"},
      {"", "w", "rw"},
      {"", "i", "io"},
      {"", "xyz", ""},                       // letters outside a..w are ignored
      {"as", "", ""},
  };
  // Setup yields what admin yields plus d and s. The order of letters in the result says nothing
  // about which grant set them.
  for (auto& c : cases) EXPECT_EQ(logged_in(c.anon, c.own), c.out) << c.anon << "+" << c.own;
}

TEST(Capabilities, StoredLetters) {
  // The editor's implications differ from the login ones: s gives a (and
  // through it p, w, i, then r, n, o) but not d, j, k or q.
  struct { const char* boxes; const char* out; } cases[] = {
      {"", ""},
      {"s", "ainoprsw"},
      {"a", "ainoprw"},
      {"w", "nrw"},
      {"i", "io"},
      {"k", "jk"},
      {"qd", "dq"},
  };
  // The same letter can expand differently here and at login: a ticked w is stored as "nrw", but a
  // user logging in with w gets "rw".
  for (auto& c : cases) EXPECT_EQ(stored(c.boxes), c.out) << c.boxes;
}

TEST(Token, SixteenZeroBytes) {
  unsigned char zero[16] = {};
  // 16 bytes are 128 bits, and at six bits a character that takes 22 characters. A group of six
  // zero bits is written as '0'.
  EXPECT_EQ(token_encode(zero, 16), "0000000000000000000000");
}

TEST(Token, KnownBytesAndRoundTrip) {
  unsigned char all[3] = {0xff, 0xff, 0xff};
  // 24 one-bits split into four groups of value 63, each written as '~'.
  EXPECT_EQ(token_encode(all, 3), "~~~~");
  unsigned char one[1] = {0xfc};
  // The top six bits of 0xfc are all ones and give '~'. The two bits left over are zero and are
  // filled up with zeros to make '0'.
  EXPECT_EQ(token_encode(one, 1), "~0");
  // Lengths 0 to 17 cover all three remainders of a division by 3, so the last group is tested
  // full and partly filled.
  for (std::size_t n = 0; n <= 17; n++) {
    std::string bytes;
    // The cast wraps values past 255, so the input also holds bytes with the high bit set, such as
    // 159 at index 4.
    for (std::size_t i = 0; i < n; i++) bytes += static_cast<char>(i * 37 + 11);
    std::string enc = token_encode(reinterpret_cast<const unsigned char*>(bytes.data()), n);
    // This is 8n/6 rounded up: 1 byte gives 2 characters, 3 give 4 and 16 give 22.
    EXPECT_EQ(enc.size(), (n * 4 + 2) / 3) << n;
    EXPECT_EQ(token_decode(enc), bytes) << n;
    // Trailing '=' padding adds no bytes to the result.
    EXPECT_EQ(token_decode(enc + "=="), bytes) << n;
  }
}

TEST(Token, DecodeOutsideAlphabetCountsAsZero) {
  // Four characters carry three bytes. Decoding reports no error for foreign characters, so a
  // token's form has to be checked separately with login_token_wellformed.
  EXPECT_EQ(token_decode("!!!!"), std::string(3, '\0'));
}

TEST(Token, NewTokensAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    std::string t = login_token_new();
    EXPECT_TRUE(login_token_wellformed(t)) << t;
    seen.insert(t);
  }
  // The set drops duplicates, so a size of 50 means that no token came twice.
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_FALSE(login_token_wellformed("000000000000000000000"));    // 21
  EXPECT_FALSE(login_token_wellformed("000000000000000000000'"));   // quote
  EXPECT_FALSE(login_token_wellformed(""));
}

TEST(UserId, Validation) {
  struct { const char* id; bool ok; } cases[] = {
      {"setup", true}, {"j.doe-2_x@example.org", true}, {"A", true},
      {"12345678901234567890123456789012", true},
      {"123456789012345678901234567890123", false},
      {"", false}, {"a b", false}, {"a'b", false}, {"a;rm", false}, {"a/b", false},
      {"a:b", false}, {"a\nb", false}, {"\xc3\xa9t\xc3\xa9", false},
  };
  // The limit is 32 characters: the 32-digit id passes and the one with 33 fails. Letters outside
  // ASCII are refused as well.
  for (auto& c : cases) EXPECT_EQ(user_id_valid(c.id), c.ok) << c.id;
}

TEST(Password, HashMatchesAndSaltIsRandom) {
  std::string h1, h2;
  ASSERT_TRUE(password_hash("s3cret", &h1));
  ASSERT_TRUE(password_hash("s3cret", &h2));
  EXPECT_NE(h1, h2);  // random salts
  EXPECT_TRUE(password_matches("s3cret", h1));
  EXPECT_TRUE(password_matches("s3cret", h2));
  EXPECT_FALSE(password_matches("s3cres", h1));
  EXPECT_FALSE(password_matches("", h1));
  EXPECT_FALSE(password_hash_is_old(h1));
}

// Every character of a password counts, also beyond the eighth (where the
// traditional DES hash stops looking).
TEST(Password, TheWholePasswordCounts) {
  std::string h;
  ASSERT_TRUE(password_hash("alicepw1", &h));
  EXPECT_TRUE(h.rfind("$y$", 0) == 0 || h.rfind("$6$", 0) == 0) << h;
  struct {
    const char* typed;
    bool ok;
  } cases[] = {{"alicepw1", true}, {"alicepw1XYZ", false}, {"alicepw", false}, {"alicepw1 ", false}};
  for (const auto& c : cases) EXPECT_EQ(password_matches(c.typed, h), c.ok) << c.typed;
  ASSERT_TRUE(password_hash(std::string(200, 'x') + "1", &h));
  EXPECT_FALSE(password_matches(std::string(200, 'x') + "2", h));
}

// Stored DES hashes still verify (with their known weakness) and are
// recognised as the old kind.
TEST(Password, StoredDesHashesStillVerify) {
  struct crypt_data d {};
  std::string des = crypt_r("alicepw1", "ab", &d);
  ASSERT_EQ(des.size(), 13u);
  EXPECT_TRUE(password_hash_is_old(des));
  EXPECT_TRUE(password_matches("alicepw1", des));
  EXPECT_FALSE(password_matches("alicepw2", des));
  EXPECT_FALSE(password_hash_is_old(""));
  EXPECT_FALSE(password_hash_is_old("ab"));
}

// A stored value without a hash part must refuse every password tried here, even when the password
// and the stored value are both empty and would compare equal.
TEST(Password, NothingMatchesEmptyOrBareSalt) {
  EXPECT_FALSE(password_matches("", ""));
  EXPECT_FALSE(password_matches("x", ""));
  std::string salt = password_random_salt();
  EXPECT_EQ(salt.size(), 2u);
  EXPECT_FALSE(password_matches("", salt));
  EXPECT_FALSE(password_matches("ab", salt));
}

}  // namespace

// ---------------------------------------------------------------- pages in-process
// The repository hook can only be replaced inside the process: a failing
// export_users must be reported, not hidden behind a redirect.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "frame/cgi.h"
#include "frame/cgi_internal.h"
#include "frame/context.h"
#include "frame/page.h"
#include "support/harness.h"

namespace {

// Reports its call on standard error (the page may end the process).
bool failing_export(const char* excluded) {
  // A null argument is printed as "(null)", which the password-change test looks for to show that
  // no user was excluded.
  std::fprintf(stderr, "export excluded=%s\n", excluded ? excluded : "(null)");
  return false;
}

class PagesInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "proj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Runs a page as setup (U/P credentials) with the given form values and
  // the visitor's anti-forgery token, with a failing export hook.
  cwtest::run_result run_page(void (*page)(), std::vector<std::pair<const char*, const char*>> form) {
    return cwtest::in_child([&] {
      if (chdir(dir.path().c_str()) != 0) _exit(3);
      setenv("REQUEST_METHOD", "POST", 1);
      setenv("REMOTE_ADDR", "10.0.0.1", 1);
      setenv("HTTP_USER_AGENT", "unit", 1);
      setenv("REQUEST_URI", "/proj/page", 1);
      g_project_name = "proj";
      param_set("U", "setup");
      param_set("P", "setup-secret");
      auth_load_user();
      if (g_user.anonymous) _exit(4);
      cgi_parse_urlencoded("csrf=" + csrf_token(g_page_name.c_str()));
      for (auto& kv : form) param_set(kv.first, kv.second);
      scm_backend.export_users = failing_export;
      page();
      reply_send();
    });
  }
  cwtest::temp_dir dir;
};

TEST_F(PagesInProcess, SavedUserButExportFailedIsReported) {
  auto r = run_page(page_useredit, {{"id", "bob"}, {"nm", "Bob"}, {"em", ""}, {"pw", "bob-pw"}, {"submit", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("password files could not be written"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Location:"), std::string::npos);
  // The menu lists the users once.
  std::size_t users = r.out.find("<li><a href=\"userlist\">Users</a></li>");
  ASSERT_NE(users, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("<li><a href=\"userlist\">Users</a></li>", users + 1), std::string::npos) << r.out;
  EXPECT_NE(cwtest::sqlite(dir.file("proj.db"), "SELECT id FROM user WHERE id='bob';").find("bob"),
            std::string::npos);
}

TEST_F(PagesInProcess, DeleteExportsWithTheDeletedId) {
  // The row is inserted directly, so the page has a user to delete and the hook an id to receive.
  cwtest::sqlite(dir.file("proj.db"), "INSERT INTO user(id,name,capabilities) VALUES('bob','Bob','r');");
  auto r = run_page(page_useredit, {{"id", "bob"}, {"nm", ""}, {"em", ""}, {"pw", ""}, {"delete2", "1"}});
  EXPECT_NE(r.err.find("export excluded=bob\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("password files could not be written"), std::string::npos) << r.out;
}

TEST_F(PagesInProcess, PasswordChangedButExportFailedIsReported) {
  // The current password comes in p and the new one twice, in n1 and n2. Nobody is deleted here,
  // so the hook is called with null.
  auto r = run_page(page_login, {{"p", "setup-secret"}, {"n1", "brand-new"}, {"n2", "brand-new"}});
  EXPECT_NE(r.out.find("files could not be updated"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("export excluded=(null)\n"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The editor's note on the repository's password files says what the
// export does: it is off only for a value starting with 'n'.
TEST_F(PagesInProcess, PasswordFileNoteFollowsTheExportSetting) {
  struct { const char* value; bool written; } cases[] = {
      {nullptr, true}, {"yes", true}, {"", true}, {"no", false}, {"n", false},
  };
  for (const auto& c : cases) {
    // All cases share one database, so the row left by the case before is removed first. A null
    // value then means no row at all, unlike "", which is a row with empty text.
    cwtest::sqlite(dir.file("proj.db"), "DELETE FROM config WHERE name='write_cvs_passwd';");
    if (c.value)
      cwtest::sqlite(dir.file("proj.db"), std::string("INSERT INTO config(name,value) VALUES('write_cvs_passwd','") +
                                              c.value + "');");
    // Without a submit value the page shows the editor, where the note appears.
    auto r = run_page(page_useredit, {{"id", "setup"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("are written to the repository's") != std::string::npos, c.written)
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
