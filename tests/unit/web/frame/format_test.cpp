/*
 * Checks the printf-style formatter and the HTML and URL text helpers against known results. Most
 * tests build a table of rows with the CASE macro, which formats through text_printf, and pass it
 * to check; others use the fixed-buffer, reply-body or raw format_core entry points, where return
 * values matter. The conversions go beyond standard printf: among them %h escapes HTML, %t and %T
 * encode URLs, %r writes ordinals and %z takes over a heap text. The randomised tests compare with
 * a simple model or read the output back instead of listing expected strings.
 */
#include "frame/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame/cgi.h"

namespace {

struct Case {
  int line;
  std::string got;
  std::string want;
};
// The expected text comes first because the variadic part has to be last. __LINE__ expands where
// the macro is used, so a row carries its own position in the table.
#define CASE(want, ...) Case{__LINE__, text_printf(__VA_ARGS__), want}

// A failure is reported at this loop whichever row caused it, so the stored line is what
// identifies the row. EXPECT_EQ is non-fatal and lets the remaining rows run.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << "case at line " << c.line;
}

// Calls format_core with the string sink to expose its return value, which text_printf does not
// show because it returns the text. Callers clear out between uses so that each comparison sees
// one call.
int sink_count(const char* format, fmt_arg* args, std::size_t n, std::string* out) {
  return format_core(fmt_detail::sink_string, out, format, args, n);
}

// Padding and precision interact: %=7s splits five blanks as two before and three after, and
// %08.3d of -42 fills the width with zeros after the sign although the precision asks for only
// three digits. Widths of %h and %t count converted bytes, so the six bytes of an escaped a& get
// two blanks from %8h. A precision may cut through an entity or a %XX group.
TEST(FormatTest, IntegerAndTextConversions) {
  check({
      CASE("5%", "%d%%", 5),
      CASE("abc%", "abc%"),
      CASE("   ab", "%5s", "ab"),
      CASE("ab   |", "%-5s|", "ab"),
      CASE("  ab   |", "%=7s|", "ab"),
      CASE("  ab   |", "%-=7s|", "ab"),  // '=' wins over '-'
      CASE("-0042", "%05d", -42),
      CASE("+7", "%+d", 7),
      CASE(" 7", "% d", 7),
      CASE("+7", "%+ d", 7),
      CASE("-7", "%+d", -7),
      CASE("0xff", "%#x", 255),
      CASE("0XFF", "%#X", 255),
      CASE("0", "%#o", 0),
      CASE("017", "%#o", 15),
      CASE("0", "%#x", 0),
      CASE("0b101", "%#b", 5),
      CASE("101", "%b", 5),
      CASE("16", "%p", reinterpret_cast<void*>(16)),
      CASE("00042", "%.5d", 42),
      CASE("  -00042", "%8.5d", -42),
      CASE("-0000042", "%08.3d", -42),
      CASE("42", "%ld", 42),
      CASE("42", "%i", 42),
      CASE("4294967295", "%u", -1),
      CASE("ffffffff", "%x", -1),
      CASE("-2147483648", "%d", std::numeric_limits<int>::min()),
      CASE("2147483648", "%u", std::numeric_limits<int>::min()),
      CASE("1st 2nd 3rd 4th 11th 12th 13th 21st 22nd 23rd 101st 111th 0th 112th",
           "%r %r %r %r %r %r %r %r %r %r %r %r %r %r", 1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 101, 111, 0, 112),
      CASE("  3rd|003rd", "%5r|%.3r", 3, 3),
      CASE("xxx", "%.3c", 'x'),
      CASE("x", "%c", 'x'),
      CASE("", "%.0c", 'x'),
      CASE("  x", "%3c", 'x'),
      CASE("-", "%'-"),
      CASE("---", "%.3'-"),
      CASE("%", "%%"),
      CASE("he", "%.2s", "hello"),
      CASE("[]", "[%s]", static_cast<const char*>(nullptr)),
      CASE("a&lt;b &amp; &quot;c&quot; 'd'", "%h", "a<b & \"c\" 'd'"),
      CASE("a&lt", "%.4h", "a<b"),  // precision counts escaped bytes
      CASE("  a&amp;|", "%8h|", "a&"),
      CASE("a&amp;  |", "%-8h|", "a&"),
      CASE(" a&amp; |", "%=8h|", "a&"),
      CASE("a+b%2Fc%3Fd", "%t", "a b/c?d"),
      CASE("a+b/c%3Fd", "%T", "a b/c?d"),
      CASE("%C3%A9$-._", "%t", "\xc3\xa9$-._"),
      CASE("a%2", "%.3t", "a/"),
      CASE("   a%2F", "%7t", "a/"),
      CASE("std::string", "%s", std::string("std::string")),
      CASE("view", "%s", std::string_view("viewport").substr(0, 4)),
      CASE("column &lt;", "%s %h", reinterpret_cast<const unsigned char*>("column"),
           reinterpret_cast<const unsigned char*>("<")),
  });
}

TEST(FormatTest, UnknownConversionsAndFormatEnd) {
  check({
      CASE("%q", "%q", "x"),
      CASE("%q", "%10q", "x"),  // no padding for an unknown conversion
      CASE("%w|", "%-5w|"),
      CASE("a%", "a%-"),       // flags, then the end of the format
      CASE("a%", "a%5"),
      CASE("a", "a%'"),        // a quote at the very end writes nothing
      CASE("1", "%lld", 1),  // any run of 'l' is skipped
  });
  std::string out;
  // The return value tells two endings apart. A bare % as the last character is written but yields
  // -1, while a format that stops after a flag also writes % and yields the normal count, 3 for
  // ab%.
  EXPECT_EQ(sink_count("abc%", nullptr, 0, &out), -1);
  EXPECT_EQ(out, "abc%");
  out.clear();
  EXPECT_EQ(sink_count("ab%-", nullptr, 0, &out), 3);
  EXPECT_EQ(out, "ab%");
  out.clear();
  EXPECT_EQ(sink_count("%%%", nullptr, 0, &out), -1);
  EXPECT_EQ(out, "%%");
}

TEST(FormatTest, StarWidthAndPrecision) {
  check({
      CASE("   ab|", "%*s|", 5, "ab"),
      CASE("ab   |", "%*s|", -5, "ab"),
      CASE("hel|", "%.*s|", 3, "hello"),
      CASE("hel|", "%.*s|", -3, "hello"),  // a negative precision is made positive
      CASE("  hel|", "%*.*s|", 5, 3, "hello"),
      CASE("  007", "%*.*d", 5, 3, 7),
      CASE("|", "%.s|", "hello"),  // '.' without digits is precision 0
  });
}

// Widths stop at 990, while the precision limit depends on the conversion: 960 digits for
// integers, 990 for reals and 999 repeats for %c.
TEST(FormatTest, WidthAndPrecisionCaps) {
  EXPECT_EQ(text_printf("%990s", "").size(), 990u);
  EXPECT_EQ(text_printf("%5000s", "x").size(), 990u);
  EXPECT_EQ(text_printf("%*s", 100000, "x").size(), 990u);
  EXPECT_EQ(text_printf("%99999999999999999999d", 1).size(), 990u);  // no overflow
  EXPECT_EQ(text_printf("%-5000d|", 1).size(), 991u);
  EXPECT_EQ(text_printf("%.5000d", 7).size(), 960u);
  // Zero padding becomes a precision, which is capped; blanks fill the rest.
  EXPECT_EQ(text_printf("%0990d", 7), std::string(30, ' ') + std::string(959, '0') + "7");
  EXPECT_EQ(text_printf("%.5000c", 'x'), std::string(999, 'x'));
  // Reals: precision 990; the fixed form switches to the exponential one
  // when precision plus exponent reaches 970.
  std::string big = text_printf("%.5000f", 1.5);
  EXPECT_EQ(big.size(), 992u);
  EXPECT_EQ(big.substr(0, 3), "1.5");
  // 965 + 4 = 969 is still below the limit, so the fixed form stays; with 1e5 the sum is 970 and
  // the form changes.
  EXPECT_EQ(text_printf("%.965f", 1e4).find('e'), std::string::npos);
  std::string sw = text_printf("%.965f", 1e5);
  EXPECT_EQ(sw.substr(sw.size() - 4), "e+05");
  EXPECT_EQ(text_printf("%.5000e", -1.0).size(), 997u);
  // Zero at every precision is zeros, never "NaN".
  EXPECT_EQ(text_printf("%.800f", 0.0), "0." + std::string(800, '0'));
  EXPECT_EQ(text_printf("%.990f", 0.0), "0." + std::string(990, '0'));
  EXPECT_EQ(text_printf("%.990f", -0.0), "0." + std::string(990, '0'));
  // Long padding is written correctly across its runs of blanks.
  std::string p = text_printf("%=989s|", "ab");
  EXPECT_EQ(p, std::string(493, ' ') + "ab" + std::string(494, ' ') + "|");
}

// Infinities of either sign and NaN values print as NaN without a sign, padded with blanks even
// under the 0 flag. Digits past the sixteenth are zeros, so large values end in zeros instead of
// binary noise. %g drops trailing zeros unless # is given.
TEST(FormatTest, Reals) {
  check({
      CASE("100000", "%g", 100000.0),
      CASE("1e+06", "%g", 1000000.0),
      CASE("0.0001", "%g", 0.0001),
      CASE("1e-05", "%g", 0.00001),
      CASE("3.141590", "%f", 3.14159),
      CASE("3.14", "%.2f", 3.14159),
      CASE("-1.50", "%.2f", -1.5),
      CASE("3", "%.0f", 2.5),  // the rounding term rounds halves up
      CASE("2.", "%#.0f", 2.0),
      CASE("0.000000", "%f", 0.0),
      CASE("1.234568e+04", "%e", 12345.678),
      CASE("1.230000E-04", "%E", 0.000123),
      CASE("0.000000e+00", "%e", 0.0),
      CASE("1e+100", "%g", 1e100),
      CASE("1E+100", "%G", 1e100),
      CASE("1.5e-300", "%g", 1.5e-300),
      CASE("1.23457e+08", "%g", 123456789.0),
      CASE("0.333333", "%g", 1.0 / 3),
      CASE("0.5", "%g", 0.5),
      CASE("2", "%g", 2.0),
      CASE("2.00000", "%#g", 2.0),
      CASE("1e+01", "%.0e", 9.6),  // rounding renormalises
      CASE("10", "%.2g", 9.96),
      CASE("100", "%g", 99.99999999),
      CASE("   -1.50", "%8.2f", -1.5),
      CASE("-1.50   |", "%-8.2f|", -1.5),
      CASE("-0001.50", "%08.2f", -1.5),
      CASE("+0001.50", "%+08.2f", 1.5),
      CASE(" 1.50", "% .2f", 1.5),
      CASE("-1.50   |", "%-08.2f|", -1.5),  // no zeros when left-justified
      CASE("1.e+00", "%#.0e", 1.0),
      CASE("0.10000000000000000000", "%.20f", 0.1),  // 16 significant digits, then zeros
      CASE("12345678901234560000", "%.0f", 12345678901234567890.0),
      CASE("1.797693134862316e+308", "%.15e", std::numeric_limits<double>::max()),
      CASE("4.940656458412465e-324", "%.15e", std::numeric_limits<double>::denorm_min()),
      CASE("NaN", "%f", HUGE_VAL),
      CASE("NaN", "%g", -HUGE_VAL),
      CASE("NaN", "%e", std::nan("")),
      CASE("  NaN", "%05f", HUGE_VAL),
      CASE("12", "%g", 12),          // an integer argument
      CASE("1.5", "%g", 1.5f),       // a float argument
  });
}

// Exact halves round up at every position and in every form, and values
// just below a half do not.
TEST(FormatTest, ExactHalvesRoundUp) {
  check({
      CASE("1.3", "%.1f", 1.25),
      CASE("0.13", "%.2f", 0.125),
      CASE("-1.3", "%.1f", -1.25),
      CASE("3", "%.0f", 2.5),
      CASE("1", "%.0f", 0.5),
      CASE("0.1", "%.1f", 0.05),             // 0.05 is a little above the half in binary
      CASE("0.0", "%.1f", 0.04999),
      CASE("0.0010", "%.4f", 0.000976562),   // below the half of the last place
      CASE("0.0010", "%.4f", 0.0009765625),  // 2^-10 exactly
      CASE("1.3e+00", "%.1e", 1.25),
      CASE("0.13", "%.2g", 0.125),
      CASE("1.00", "%.2f", 0.995000000000000106),
      CASE("9.9", "%.1f", 9.95),             // 9.9499999999999993 in binary
      CASE("100.00", "%.2f", 99.995),        // 99.99500000000000455
      CASE("0.000", "%.3f", 0.0),
  });
}

// The generated digits are the value's: %.15e read back is within the
// precision of 16 significant digits.
TEST(FormatTest, RealDigitsRoundTrip) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> ex(-300, 300);
  for (int k = 0; k < 20000; k++) {
    // Exponents from -300 to 300 keep the products clear of overflow and of denormals, where a
    // relative error bound would no longer hold.
    double v = mant(rng) * std::pow(10.0, ex(rng));
    if (k & 1) v = -v;
    std::string s = text_printf("%.15e", v);
    double back = std::strtod(s.c_str(), nullptr);
    // With 16 significant digits, rounding alone costs at most about 5e-16 of the value, so 2e-15
    // leaves some room for error in generating the digits.
    ASSERT_LE(std::fabs(back - v), std::fabs(v) * 2e-15) << s << " for " << v;
    std::string g = text_printf("%g", v);
    double gb = std::strtod(g.c_str(), nullptr);
    ASSERT_LE(std::fabs(gb - v), std::fabs(v) * 6e-6) << g << " for " << v;
  }
}

// Size and signedness come from the argument's C++ type, not from the conversion letter: -1LL
// under %x gives sixteen f's where a plain -1 gives eight, and an unsigned maximum stays positive
// even with %d.
TEST(FormatTest, WideIntegersKeepTheirValue) {
  std::time_t t = 4102444800;  // 2100-01-01, past 32 bits
  check({
      CASE("4102444800", "%d", t),
      CASE("-9223372036854775808", "%d", std::numeric_limits<long long>::min()),
      CASE("18446744073709551615", "%u", std::numeric_limits<unsigned long long>::max()),
      CASE("ffffffffffffffff", "%x", -1LL),
      CASE("18446744073709551615", "%d", std::numeric_limits<std::size_t>::max()),
      CASE("4294967295", "%d", 4294967295u),  // an unsigned value is never negative
      CASE("1099511627776th", "%r", 1LL << 40),
      CASE("1111111111111111111111111111111111111111111111111111111111111111", "%b", -1LL),
  });
}

// A mismatched argument is converted, not reinterpreted: reals are truncated toward zero, 1e300 is
// limited to the largest signed 64-bit value, a text counts as 0 and a number under %s prints as a
// number. Missing arguments act as empty text or zero, and surplus ones are ignored.
TEST(FormatTest, ArgumentKindMismatchesAndMissingArguments) {
  int n = 0;
  check({
      CASE("0", "%d", "text"),
      CASE("3", "%d", 3.9),
      CASE("-3", "%d", -3.9),
      CASE("0", "%d", std::nan("")),
      CASE("9223372036854775807", "%d", 1e300),
      CASE("42", "%s", 42),
      CASE("-42|", "%-3s|", -42),
      CASE("1.5", "%s", 1.5),
      CASE("4", "%h", 4u),
      CASE("a", "%c", "abc"),
      CASE("2.000000", "%f", 2),
      CASE("0.000000", "%f", "x"),
      CASE("x", "%nx", 5),  // %n without an int* stores nothing
      CASE("[][0][0.000000][]", "[%s][%d][%f][%h]"),
      CASE("ab", "%s%s", "a", "b", "unused"),
      CASE("", "%s", &n),
  });
  EXPECT_EQ(text_printf("%c|"), std::string(1, '\0') + "|");
  // No text lives at this address. The case depends on %p printing the pointer's value, 0x1234 =
  // 4660 in decimal, without reading through it.
  char* addr = reinterpret_cast<char*>(0x1234);
  EXPECT_EQ(text_printf("%p", static_cast<const char*>(addr)), "4660");
}

TEST(FormatTest, StoreCount) {
  int a = -1, b = -1;
  // The first %n stores 2 for ab. The padded field adds five bytes and cd two more, so the second
  // stores 9: padding is part of the count.
  EXPECT_EQ(text_printf("ab%n%5scd%n", &a, "x", &b), "ab    xcd");
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 9);
}

// Under the sanitizer build, LeakSanitizer and AddressSanitizer check that
// every owned text is freed exactly once.
TEST(FormatTest, OwnedTextsAreFreed) {
  // The rows hand over heap copies by different routes: printed whole, cut by a precision down to
  // 0, consumed by %h or %s, or never reached by the format. The plain literal under %z is not
  // heap memory and must not be freed.
  check({
      CASE("hello", "%z", ztext(strdup("hello"))),
      CASE("he", "%.2z", ztext(strdup("hello"))),
      CASE("", "%.0z", ztext(strdup("hello"))),
      CASE("  hi|", "%4z|", ztext(strdup("hi"))),
      CASE("[]", "[%z]", ztext(nullptr)),
      CASE("a", "a", ztext(strdup("never reached"))),
      CASE("x&lt;", "%h", ztext(strdup("x<"))),
      CASE("shown", "%s", ztext(strdup("shown"))),
      CASE("abc", "%z%z%s", ztext(strdup("a")), ztext(strdup("b")), "c"),
      CASE("plain", "%z", "plain"),
  });
  // Lone '%' at the end still frees what was handed over.
  EXPECT_EQ(text_printf("%", ztext(strdup("x"))), "%");
  // An argument array used twice: the second call sees the freed text as null.
  fmt_arg v[2];
  fmt_detail::capture(v[0], ztext(strdup("once")));
  fmt_detail::capture(v[1], ztext(strdup("unused")));
  // The call clears both owned pointers, even v[1], which the format never uses; otherwise the
  // second call would free the same memory again.
  EXPECT_EQ(text_vprintf("%z", v, 2), "once");
  EXPECT_EQ(v[0].owned, nullptr);
  EXPECT_EQ(v[1].owned, nullptr);
  EXPECT_EQ(text_vprintf("[%z]", v, 2), "[]");
}

// A buffer of 8 holds 7 bytes and the terminator. A piece is one literal run or one converted
// value, and it is written whole or not at all. The return value is the full length needed: abcd,
// - and efgh give 9 while only abcd- is kept.
TEST(FormatTest, FixedBufferKeepsWholePieces) {
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(buf_printf(buf, 8, "%s-%s", "abcd", "efgh"), 9);
  EXPECT_STREQ(buf, "abcd-");

  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(buf_printf(buf, 8, "%s", "abcdefg"), 7);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(buf_printf(buf, 8, "%s", "abcdefgh"), 8);
  EXPECT_STREQ(buf, "");
  // A later piece that would fit is not written after one that did not.
  EXPECT_EQ(buf_printf(buf, 8, "ab%scd", "0123456789"), 14);
  EXPECT_STREQ(buf, "ab");

  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(buf_printf(buf, 0, "abc"), -1);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(buf_printf(buf, -3, "abc"), -1);

  char big[16] = "ab";
  int len = 2;
  EXPECT_EQ(buf_append_printf(big, &len, sizeof big, "%d", 123), 5);
  EXPECT_EQ(len, 5);
  EXPECT_STREQ(big, "ab123");
  // Without a length pointer the end is found from the text itself. The caller's len is not
  // updated here and stays at 5.
  EXPECT_EQ(buf_append_printf(big, nullptr, sizeof big, "-%s", "x"), 7);
  EXPECT_STREQ(big, "ab123-x");
  // That len of 5 decides where to write, so the new text replaces -x: 5 + 10 = 15 bytes and the
  // terminator fill the buffer exactly.
  EXPECT_EQ(buf_append_printf(big, &len, sizeof big, "%s", "0123456789"), 15);
  EXPECT_STREQ(big, "ab1230123456789");
  EXPECT_EQ(buf_append_printf(big, &len, sizeof big, "more"), 19);
  EXPECT_STREQ(big, "ab1230123456789");
  EXPECT_EQ(buf_append_printf(big, &len, 0, "more"), -1);
}

TEST(FormatTest, OutPrintfAppendsToTheReply) {
  reply_reset();
  out_printf("<p>%h %d</p>\n", "a<b", 5);
  fmt_arg v[1];
  fmt_detail::capture(v[0], "x");
  out_vprintf("[%s]", v, 1);
  EXPECT_EQ(reply_body(), "<p>a&lt;b 5</p>\n[x]");
  reply_reset();
}

TEST(FormatTest, HtmlEscape) {
  EXPECT_EQ(html_escape("a<b & \"c\" 'd' >"), "a&lt;b &amp; &quot;c&quot; 'd' &gt;");
  EXPECT_EQ(html_escape("a<b<c", 3), "a&lt;b");
  EXPECT_EQ(html_escape(std::string("a\0<", 3)), "a");  // stops at a zero byte
  EXPECT_EQ(html_escape(nullptr, -1), "");
  EXPECT_EQ(text_printf("%h|", std::string("a<\0<", 4)), "a&lt;|");
}

// A byte-at-a-time model for the block-wise escape. It leaves the single quote alone, so a change
// to the set of escaped characters has to be made here as well.
std::string reference_html(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == 0) break;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The escape is done in 16-byte blocks with a shorter last block: texts of
// every length near the block size, with specials at every position.
TEST(FormatTest, HtmlEscapeMatchesAPlainEscapeAtEveryLength) {
  std::mt19937 rng(7);
  const char alphabet[] = "ab<>&\"'x \xe4";
  for (int len = 0; len < 80; len++) {
    for (int round = 0; round < 40; round++) {
      std::string t;
      for (int k = 0; k < len; k++) t += alphabet[rng() % (sizeof alphabet - 1)];
      if (round % 10 == 9 && len > 0) t[rng() % len] = '\0';
      std::string want = reference_html(t);
      ASSERT_EQ(text_printf("%h", t), want) << len;
      ASSERT_EQ(html_escape(t), want) << len;
      ASSERT_EQ(text_printf("%s|%h|%d", "x", t, 5), "x|" + want + "|5");
      // The longest possible result is 79 quotes at six bytes each, 474. That fits this buffer and
      // stays below the 500-column padding, so 500 - want.size() cannot wrap.
      char buf[600];
      ASSERT_EQ(buf_printf(buf, sizeof buf, "%h", t), static_cast<int>(want.size()));
      ASSERT_EQ(std::string(buf), want);
      std::string padded = text_printf("%-500h|", t);
      ASSERT_EQ(padded, want + std::string(500 - want.size(), ' ') + "|");
    }
  }
}

// A long escaped text is one piece for the fixed-buffer sink as well.
TEST(FormatTest, LongEscapedTextIsOnePiece) {
  std::string t(3000, '<');
  std::vector<char> big(20000);
  EXPECT_EQ(buf_printf(big.data(), static_cast<int>(big.size()), "[%h]", t), 12002);
  EXPECT_EQ(std::string(big.data()), "[" + reference_html(t) + "]");
  char small[100];
  // Only the opening bracket is kept. The closing one is dropped along with the piece before it,
  // though the returned length still counts it.
  EXPECT_EQ(buf_printf(small, sizeof small, "[%h]", t), 12002);
  EXPECT_STREQ(small, "[");
  EXPECT_EQ(buf_printf(small, sizeof small, "[%t]", t), 9002);
  EXPECT_STREQ(small, "[");
  std::string lt = text_printf("%h", t);
  EXPECT_EQ(lt, reference_html(t));
  EXPECT_EQ(text_printf("%.10001h", t).size(), 10001u);
}

TEST(FormatTest, UrlEncode) {
  // A length of -1 means up to the terminator, and the last argument chooses whether '/' is
  // encoded or left bare.
  EXPECT_EQ(url_encode("a b/c?d", -1, true), "a+b%2Fc%3Fd");
  EXPECT_EQ(url_encode("a b/c?d", -1, false), "a+b/c%3Fd");
  EXPECT_EQ(url_encode("\xff\x01~", -1, true), "%FF%01%7E");
  EXPECT_EQ(url_encode("abcdef", 3, true), "abc");
  EXPECT_EQ(url_encode(nullptr, -1, true), "");
}

TEST(FormatTest, UrlDecode) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b%41%4", "a bA%4"},
      {"%", "%"},
      {"%4", "%4"},
      {"%41", "A"},
      {"%6a%6A", "jj"},
      {"x%zzy", "x"},   // a non-hex digit counts as 0: a zero byte ends the text
      {"x%00y", "x"},
      {"%g1", "\x01"},
      {"%%41", "\x04" "1"},  // "%%4" decodes as 0*16+4
      {"++", "  "},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    url_decode(s);
    EXPECT_EQ(s, c.out) << c.in;
    // This overload decodes in place and returns the new length, so it needs a writable copy that
    // includes the terminator.
    std::vector<char> b(c.in, c.in + std::strlen(c.in) + 1);
    EXPECT_EQ(url_decode(b.data()), std::strlen(c.out)) << c.in;
    EXPECT_STREQ(b.data(), c.out);
  }
  // Every byte survives encoding and decoding.
  std::string all;
  // Zero is left out because a decoded zero byte ends the text.
  for (int c = 1; c < 256; c++) all += static_cast<char>(c);
  for (bool slash : {true, false}) {
    std::string e = url_encode(all, slash);
    url_decode(e);
    EXPECT_EQ(e, all);
  }
}

TEST(FormatTest, HexDigitValue) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), 0);
  EXPECT_EQ(hex_digit_value(-1), 0);
  EXPECT_EQ(hex_digit_value(0x1F6), 0);
}

}  // namespace
