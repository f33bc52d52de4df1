// Capability letters, login tokens, user ids and password hashes.
#include "frame/auth.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string letters_of(const bool* caps) {
  std::string s;
  for (int i = 0; i < 26; i++)
    if (caps[i]) s += static_cast<char>('a' + i);
  return s;
}

std::string anonymous(const char* stored) {
  bool caps[26] = {};
  caps_grant_anonymous(caps, stored);
  return letters_of(caps);
}

std::string logged_in(const char* anon, const char* own) {
  bool caps[26] = {};
  caps_grant_anonymous(caps, anon);
  caps_grant_user(caps, own);
  return letters_of(caps);
}

std::string stored(const char* boxes) {
  bool checked[26] = {};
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
  for (auto& c : cases) EXPECT_EQ(stored(c.boxes), c.out) << c.boxes;
}

TEST(Token, SixteenZeroBytes) {
  unsigned char zero[16] = {};
  EXPECT_EQ(token_encode(zero, 16), "0000000000000000000000");
}

TEST(Token, KnownBytesAndRoundTrip) {
  unsigned char all[3] = {0xff, 0xff, 0xff};
  EXPECT_EQ(token_encode(all, 3), "~~~~");
  unsigned char one[1] = {0xfc};
  EXPECT_EQ(token_encode(one, 1), "~0");
  for (std::size_t n = 0; n <= 17; n++) {
    std::string bytes;
    for (std::size_t i = 0; i < n; i++) bytes += static_cast<char>(i * 37 + 11);
    std::string enc = token_encode(reinterpret_cast<const unsigned char*>(bytes.data()), n);
    EXPECT_EQ(enc.size(), (n * 4 + 2) / 3) << n;
    EXPECT_EQ(token_decode(enc), bytes) << n;
    EXPECT_EQ(token_decode(enc + "=="), bytes) << n;
  }
}

TEST(Token, DecodeOutsideAlphabetCountsAsZero) {
  EXPECT_EQ(token_decode("!!!!"), std::string(3, '\0'));
}

TEST(Token, NewTokensAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    std::string t = login_token_new();
    EXPECT_TRUE(login_token_wellformed(t)) << t;
    seen.insert(t);
  }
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
  for (auto& c : cases) EXPECT_EQ(user_id_valid(c.id), c.ok) << c.id;
}

TEST(Password, HashMatchesAndSaltIsRandom) {
  std::string h1, h2;
  ASSERT_TRUE(password_hash("s3cret", &h1));
  ASSERT_TRUE(password_hash("s3cret", &h2));
  EXPECT_EQ(h1.size(), 13u);
  EXPECT_TRUE(password_matches("s3cret", h1));
  EXPECT_TRUE(password_matches("s3cret", h2));
  EXPECT_FALSE(password_matches("s3cres", h1));
  EXPECT_FALSE(password_matches("", h1));
  // Random salts: 20 hashes of one password are not all alike.
  std::set<std::string> salts;
  for (int i = 0; i < 20; i++) {
    std::string h;
    ASSERT_TRUE(password_hash("x", &h));
    salts.insert(h.substr(0, 2));
  }
  EXPECT_GT(salts.size(), 1u);
}

TEST(Password, NothingMatchesEmptyOrBareSalt) {
  EXPECT_FALSE(password_matches("", ""));
  EXPECT_FALSE(password_matches("x", ""));
  std::string salt = password_random_salt();
  EXPECT_EQ(salt.size(), 2u);
  EXPECT_FALSE(password_matches("", salt));
  EXPECT_FALSE(password_matches("ab", salt));
}

}  // namespace
