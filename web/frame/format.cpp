// The formatted output engine and the escaping helpers.
//
// Every conversion is built in one fixed working buffer of FMT_BUFSIZE
// bytes: integers are written backwards from its end, reals forwards from
// its start.  The caps on width and precision keep every conversion inside
// it.  HTML and URL escapes are not built there: they are streamed to the
// sink in chunks, so that no conversion allocates.
#include "frame/format.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "frame/cgi.h"
#include "frame/date_text.h"


namespace {

constexpr int FMT_BUFSIZE = 1000;
constexpr int WIDTH_CAP = FMT_BUFSIZE - 10;       // 990
constexpr int INT_PRECISION_CAP = FMT_BUFSIZE - 40;  // 960
constexpr int CHAR_PRECISION_CAP = FMT_BUFSIZE - 1;  // 999
constexpr int REAL_PRECISION_CAP = FMT_BUFSIZE - 10; // 990
constexpr int REAL_FIXED_LIMIT = FMT_BUFSIZE - 30;   // 970
constexpr int PAD_RUN = 120;

const char k_blanks[PAD_RUN + 1] =
    "                                                                      "
    "                                                  ";

enum conv_kind : unsigned char {
  k_integer, k_string, k_ztext, k_html, k_url, k_urlpath, k_char,
  k_ordinal, k_fixed, k_exp, k_general, k_count, k_percent, k_charlit
};

struct conv_info {
  char ch;
  conv_kind kind;
  unsigned char base;
  bool is_signed;
  const char* digits;   // or the exponent letter for reals
  const char* prefix;   // alternate-form prefix
};

const char k_dec[] = "0123456789";

// Searched in this order.
const conv_info k_table[] = {
    {'d', k_integer, 10, true, k_dec, nullptr},
    {'s', k_string, 0, false, nullptr, nullptr},
    {'z', k_ztext, 0, false, nullptr, nullptr},
    {'h', k_html, 0, false, nullptr, nullptr},
    {'t', k_url, 0, false, nullptr, nullptr},
    {'T', k_urlpath, 0, false, nullptr, nullptr},
    {'c', k_char, 0, false, nullptr, nullptr},
    {'o', k_integer, 8, false, "01234567", "0"},
    {'u', k_integer, 10, false, k_dec, nullptr},
    {'x', k_integer, 16, false, "0123456789abcdef", "0x"},
    {'X', k_integer, 16, false, "0123456789ABCDEF", "0X"},
    {'r', k_ordinal, 10, false, k_dec, nullptr},
    {'f', k_fixed, 0, true, nullptr, nullptr},
    {'e', k_exp, 0, true, "e", nullptr},
    {'E', k_exp, 0, true, "E", nullptr},
    {'g', k_general, 0, true, "e", nullptr},
    {'G', k_general, 0, true, "E", nullptr},
    {'i', k_integer, 10, true, k_dec, nullptr},
    {'n', k_count, 0, false, nullptr, nullptr},
    {'%', k_percent, 0, false, nullptr, nullptr},
    {'b', k_integer, 2, false, "01", "0b"},
    {'p', k_integer, 10, false, k_dec, nullptr},
    {'\'', k_charlit, 0, false, nullptr, nullptr},
};
constexpr int k_table_size = sizeof(k_table) / sizeof(k_table[0]);
static_assert(k_table_size == 23);

// Index into k_table by conversion character, -1 when unknown.  Built from
// the table so that the first matching entry wins.
struct conv_index {
  signed char at[256];
  conv_index() {
    for (auto& a : at) a = -1;
    for (int k = k_table_size - 1; k >= 0; k--) at[static_cast<unsigned char>(k_table[k].ch)] = static_cast<signed char>(k);
  }
};
const conv_index k_index;

// Bytes that %h changes.
struct html_table {
  bool special[256];
  html_table() {
    for (auto& s : special) s = false;
    special[static_cast<unsigned char>('&')] = true;
    special[static_cast<unsigned char>('<')] = true;
    special[static_cast<unsigned char>('>')] = true;
    special[static_cast<unsigned char>('"')] = true;
    special[0] = true;   // a zero byte ends the text
  }
};
const html_table k_html_tab;

// The entities, padded to 8 bytes so that they are copied in one move.
struct html_entity_t {
  char text[8];
  unsigned char len;
};
inline const html_entity_t& html_entity(unsigned char c) {
  static const html_entity_t amp{"&amp;", 5}, lt{"&lt;", 4}, gt{"&gt;", 4}, quot{"&quot;", 6};
  switch (c) {
    case '&': return amp;
    case '<': return lt;
    case '>': return gt;
    default: return quot;
  }
}

#ifdef __SSE2__
// Bit k set when s[k] is a byte that %h changes or a zero byte:
// v|4 == '&' finds '&' and '"', v|2 == '>' finds '<' and '>'.
inline unsigned html_mask16(__m128i v) {
  const __m128i amp = _mm_set1_epi8(0x26), gt = _mm_set1_epi8(0x3e), b4 = _mm_set1_epi8(4), b2 = _mm_set1_epi8(2);
  __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, b4), amp), _mm_cmpeq_epi8(_mm_or_si128(v, b2), gt)),
                           _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}
// The mask of s[i, min(i + 16, len)), bit 0 for s[i]; needs len >= 16 and
// reads only inside s[0, len).
inline unsigned html_mask_at(const unsigned char* s, std::size_t i, std::size_t len) {
  if (i + 16 <= len) return html_mask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  std::size_t base = len - 16;
  return html_mask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base))) >> (i - base);
}
#endif

// Index of the first byte of s[0, len) that %h changes or that ends the
// text (a zero byte); len when there is none.
inline std::size_t find_html_special(const unsigned char* s, std::size_t len) {
  std::size_t i = 0;
#ifdef __SSE2__
  if (len >= 16) {
    for (; i < len; i += 16) {
      unsigned mask = html_mask_at(s, i, len);
      if (mask) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return len;
  }
#endif
  for (; i < len; i++)
    if (k_html_tab.special[s[i]]) return i;
  return len;
}

// Bytes that pass through %t (index 0) and %T (index 1) unchanged.
struct url_table {
  bool pass[2][256];
  url_table() {
    for (int m = 0; m < 2; m++) {
      for (int c = 0; c < 256; c++) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
                  c == '-' || c == '.' || c == '_';
        if (m == 1 && c == '/') ok = true;
        pass[m][c] = ok;
      }
    }
  }
};
const url_table k_url_tab;

std::size_t text_length(const char* s, std::size_t len) {
  if (!s) return 0;
  return len == std::string::npos ? std::strlen(s) : len;
}

// The engine's output stage.  For the sinks that only append (the reply
// body and std::string) pieces are gathered in `data` and handed over in
// large blocks; every other sink (the fixed-buffer sink, whose result
// depends on where one piece ends and the next begins) gets each piece on
// its own, as it is produced.
constexpr std::size_t STAGE = 1024;

struct emitter {
  fmt_sink sink;
  void* state;
  bool batch;
  std::size_t n = 0;
  char data[STAGE];

  emitter(fmt_sink s, void* st, bool b) : sink(s), state(st), batch(b) {}
  void flush() {
    if (n) sink(state, data, n);
    n = 0;
  }
  void put(const char* p, std::size_t len) {
    if (!len) return;
    if (!batch) {
      sink(state, p, len);
      return;
    }
    if (n + len > STAGE) {
      flush();
      if (len >= STAGE) {
        sink(state, p, len);
        return;
      }
    }
    std::memcpy(data + n, p, len);
    n += len;
  }
  // Room for k bytes at data + n (batching only; k well below STAGE).
  char* reserve(std::size_t k) {
    if (n + k > STAGE) flush();
    return data + n;
  }
  void pad(int k) {
    while (k > 0) {
      int r = k > PAD_RUN ? PAD_RUN : k;
      put(k_blanks, static_cast<std::size_t>(r));
      k -= r;
    }
  }
};

// Passes at most `limit` bytes on to an emitter (a precision, counted after
// escaping).
struct limited_writer {
  emitter& e;
  std::size_t limit;
  std::size_t produced = 0;

  limited_writer(emitter& em, std::size_t lim) : e(em), limit(lim) {}
  // Returns false once the limit has been reached.
  bool put(const char* p, std::size_t len) {
    if (len > limit) len = limit;
    limit -= len;
    produced += len;
    e.put(p, len);
    return limit > 0;
  }
};

std::size_t html_escaped_length(const unsigned char* s, std::size_t len) {
  std::size_t out = len;
  for (std::size_t i = 0; i < len; i++) {
    switch (s[i]) {
      case 0: return out - (len - i);
      case '&': out += 4; break;
      case '<':
      case '>': out += 3; break;
      case '"': out += 5; break;
      default: break;
    }
  }
  return out;
}

// %h with a precision, or into a sink that takes pieces one by one.
void html_stream(limited_writer& w, const unsigned char* s, std::size_t len) {
  std::size_t i = 0;
  for (;;) {
    std::size_t j = i + find_html_special(s + i, len - i);
    if (j > i && !w.put(reinterpret_cast<const char*>(s + i), j - i)) return;
    if (j >= len || s[j] == 0) return;
    const html_entity_t& en = html_entity(s[j]);
    if (!w.put(en.text, en.len)) return;
    i = j + 1;
  }
}

// %h into a batching emitter without a limit: the text is copied sixteen
// bytes at a time straight into the stage, an entity in one 8-byte move.
// Returns the number of bytes produced.  `first` is find_html_special(s, len).
std::size_t html_fast(emitter& e, const unsigned char* s, std::size_t len, std::size_t first) {
  std::size_t produced = first;
  e.put(reinterpret_cast<const char*>(s), first);
  std::size_t i = first;
#ifdef __SSE2__
  if (len >= 16) {
    while (i < len) {
      char* d = e.reserve(24);
      if (i + 16 <= len) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        unsigned mask = html_mask16(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        if (!mask) {
          e.n += 16;
          i += 16;
          produced += 16;
          continue;
        }
        std::size_t k = static_cast<std::size_t>(__builtin_ctz(mask));
        e.n += k;
        i += k;
        produced += k;
        d += k;
      } else {
        unsigned mask = html_mask_at(s, i, len);
        std::size_t k = mask ? static_cast<std::size_t>(__builtin_ctz(mask)) : len - i;
        std::memcpy(d, s + i, k);
        e.n += k;
        i += k;
        produced += k;
        d += k;
        if (i >= len) break;
      }
      if (s[i] == 0) return produced;
      const html_entity_t& en = html_entity(s[i]);
      std::memcpy(d, en.text, 8);
      e.n += en.len;
      produced += en.len;
      i++;
    }
    return produced;
  }
#endif
  for (; i < len; i++) {
    char* d = e.reserve(8);
    unsigned char c = s[i];
    if (!k_html_tab.special[c]) {
      *d = static_cast<char>(c);
      e.n++;
      produced++;
    } else {
      if (c == 0) break;
      const html_entity_t& en = html_entity(c);
      std::memcpy(d, en.text, 8);
      e.n += en.len;
      produced += en.len;
    }
  }
  return produced;
}

std::size_t url_escaped_length(const unsigned char* s, std::size_t len, int mode) {
  std::size_t out = len;
  for (std::size_t i = 0; i < len; i++) {
    if (s[i] == 0) return out - (len - i);
    if (!k_url_tab.pass[mode][s[i]] && s[i] != ' ') out += 2;
  }
  return out;
}

void url_stream(limited_writer& w, const unsigned char* s, std::size_t len, int mode) {
  static const char hex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < len) {
    std::size_t run = i;
    while (run < len && k_url_tab.pass[mode][s[run]]) run++;
    if (run > i && !w.put(reinterpret_cast<const char*>(s + i), run - i)) return;
    if (run >= len) return;
    unsigned char c = s[run];
    if (c == 0) return;
    if (c == ' ') {
      if (!w.put("+", 1)) return;
    } else {
      char esc[3] = {'%', hex[c >> 4], hex[c & 15]};
      if (!w.put(esc, 3)) return;
    }
    i = run + 1;
  }
}

void sink_to_string(void* state, const char* bytes, std::size_t n) {
  static_cast<std::string*>(state)->append(bytes, n);
}

// The decimal digits of a real as the value has them (exactly, not as a
// binary approximation of a rounding term would shift them): 17
// significant digits, so that rounding can look at the one after the
// 16th.  Rounding is decimal, half up, so an exact half (1.25, 0.125)
// rounds up.
struct real_digits {
  static constexpr int kDigits = 17;
  char d[kDigits];  // '0'..'9'
  int exp = 0;      // decimal exponent of d[0]
  int next = 0;     // the digit handed out next

  explicit real_digits(long double v) {
    std::memset(d, '0', sizeof d);
    if (!(v > 0.0L)) return;
    // More digits than kept, cut rather than rounded; the decimal point
    // of the C library's output is skipped, whatever the locale makes it.
    char text[96];
    std::snprintf(text, sizeof text, "%.40Le", v);
    const char* p = text;
    int k = 0;
    for (; *p && *p != 'e' && k < kDigits; ++p)
      if (*p >= '0' && *p <= '9') d[k++] = *p;
    while (*p && *p != 'e') ++p;
    if (*p == 'e') exp = std::atoi(p + 1);
  }

  // Rounds half up to `keep` significant digits (0: only a carry into a
  // new leading digit can remain; below 0: the value vanishes).
  void round_to(int keep) {
    if (keep >= kDigits) return;
    if (keep < 0) {
      std::memset(d, '0', sizeof d);
      return;
    }
    bool up = d[keep] >= '5';
    for (int i = keep; i < kDigits; ++i) d[i] = '0';
    if (!up) return;
    for (int i = keep - 1; i >= 0; --i) {
      if (d[i] < '9') {
        ++d[i];
        return;
      }
      d[i] = '0';
    }
    // Carried out of the first digit: 9.99.. became 10.0..
    std::memmove(d + 1, d, sizeof d - 1);
    d[0] = '1';
    ++exp;
  }

  bool zero() const {
    for (char c : d)
      if (c != '0') return false;
    return true;
  }

  // The next digit; after 16 significant digits only zeros follow.
  char digit() { return next < 16 ? d[next++] : '0'; }
};

struct real_flags {
  bool plus = false, blank = false, alternate = false, zeropad = false, leftjustify = false;
};

// Converts a real into buf (forwards).  Returns the length; *text points at
// the result (buf, or a constant text).
int convert_real(char* buf, double value, conv_kind kind, char exp_letter, int precision, int width,
                 const real_flags& fl, const char** text) {
  if (precision < 0) precision = 6;
  if (precision > REAL_PRECISION_CAP) precision = REAL_PRECISION_CAP;
  if (std::isnan(value)) {
    *text = "NaN";
    return 3;
  }
  long double realvalue = value;
  char prefix;
  if (realvalue < 0.0L) {
    realvalue = -realvalue;
    prefix = '-';
  } else {
    prefix = fl.plus ? '+' : fl.blank ? ' ' : 0;
  }
  if (kind == k_general && precision > 0) precision--;
  if (std::isinf(realvalue)) {
    *text = "NaN";
    return 3;
  }
  real_digits digits(realvalue);
  // Half a unit of the last digit shown is added: for f at the last
  // decimal place, for the other forms at the last significant digit.
  if (kind == k_fixed) {
    if (!digits.zero()) digits.round_to(digits.exp + 1 + precision);
  } else {
    digits.round_to(1 + precision);
  }
  int exp = digits.zero() ? 0 : digits.exp;
  conv_kind xtype = kind;
  bool flag_exp = kind == k_exp;
  bool flag_rtz = false;
  if (xtype == k_general) {
    flag_rtz = !fl.alternate;
    if (exp < -4 || exp > precision) {
      xtype = k_exp;
    } else {
      precision = precision - exp;
      xtype = k_fixed;
    }
  }

  char* bufpt = buf;
  if (xtype == k_fixed && exp + precision < REAL_FIXED_LIMIT) {
    bool flag_dp = precision > 0 || fl.alternate;
    if (prefix) *(bufpt++) = prefix;
    if (exp < 0) {
      *(bufpt++) = '0';
    } else {
      for (; exp >= 0; exp--) *(bufpt++) = digits.digit();
    }
    if (flag_dp) *(bufpt++) = '.';
    for (exp++; exp < 0 && precision > 0; precision--, exp++) *(bufpt++) = '0';
    while ((precision--) > 0) *(bufpt++) = digits.digit();
    if (flag_rtz && flag_dp) {
      while (bufpt > buf && bufpt[-1] == '0') bufpt--;
      if (bufpt > buf && bufpt[-1] == '.') bufpt--;
    }
  } else {
    bool flag_dp = precision > 0 || fl.alternate;
    if (prefix) *(bufpt++) = prefix;
    *(bufpt++) = digits.digit();
    if (flag_dp) *(bufpt++) = '.';
    while ((precision--) > 0) *(bufpt++) = digits.digit();
    if (flag_rtz && flag_dp) {
      while (bufpt > buf && bufpt[-1] == '0') bufpt--;
      if (bufpt > buf && bufpt[-1] == '.') bufpt--;
    }
    if (exp || flag_exp) {
      *(bufpt++) = exp_letter;
      if (exp < 0) {
        *(bufpt++) = '-';
        exp = -exp;
      } else {
        *(bufpt++) = '+';
      }
      if (exp >= 100) {
        *(bufpt++) = static_cast<char>(exp / 100 + '0');
        exp %= 100;
      }
      *(bufpt++) = static_cast<char>(exp / 10 + '0');
      *(bufpt++) = static_cast<char>(exp % 10 + '0');
    }
  }
  int length = static_cast<int>(bufpt - buf);

  // Zeros after the sign up to the width.
  if (fl.zeropad && !fl.leftjustify && length < width) {
    int npad = width - length;
    int lead = prefix != 0;
    std::memmove(buf + lead + npad, buf + lead, static_cast<std::size_t>(length - lead));
    std::memset(buf + lead, '0', static_cast<std::size_t>(npad));
    length = width;
  }
  *text = buf;
  return length;
}

// Integer value of an argument for the integer conversions.
struct int_value {
  std::uint64_t mag;
  bool neg;
};

std::int64_t real_to_int(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

int_value arg_integer(const fmt_arg* a, bool is_signed, bool is_pointer) {
  int_value v{0, false};
  if (!a) return v;
  switch (a->kind) {
    case fmt_arg::integer: {
      std::int64_t x = a->wide ? static_cast<std::int64_t>(a->i) : static_cast<std::int32_t>(a->i);
      if (is_signed) {
        v.neg = x < 0;
        v.mag = v.neg ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
      } else {
        v.mag = a->wide ? static_cast<std::uint64_t>(x) : static_cast<std::uint32_t>(x);
      }
      break;
    }
    case fmt_arg::uinteger:
      v.mag = a->wide ? a->u : static_cast<std::uint32_t>(a->u);
      break;
    case fmt_arg::real: {
      std::int64_t x = real_to_int(a->d);
      if (is_signed) {
        v.neg = x < 0;
        v.mag = v.neg ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
      } else {
        v.mag = static_cast<std::uint64_t>(x);
      }
      break;
    }
    case fmt_arg::count_ptr:
      v.mag = reinterpret_cast<std::uintptr_t>(a->n);
      break;
    case fmt_arg::text:
    case fmt_arg::owned_text:
      if (is_pointer) v.mag = reinterpret_cast<std::uintptr_t>(a->s);
      break;
    case fmt_arg::none:
      break;
  }
  return v;
}

int arg_int(const fmt_arg* a) {
  int_value v = arg_integer(a, true, false);
  if (v.neg) return v.mag > 2147483648ull ? std::numeric_limits<int>::min() : static_cast<int>(0 - v.mag);
  return v.mag > 2147483647ull ? std::numeric_limits<int>::max() : static_cast<int>(v.mag);
}

double arg_real(const fmt_arg* a) {
  if (!a) return 0.0;
  switch (a->kind) {
    case fmt_arg::real: return a->d;
    case fmt_arg::integer:
      return a->wide ? static_cast<double>(a->i) : static_cast<double>(static_cast<std::int32_t>(a->i));
    case fmt_arg::uinteger:
      return a->wide ? static_cast<double>(a->u) : static_cast<double>(static_cast<std::uint32_t>(a->u));
    default: return 0.0;
  }
}

// Writes an unsigned value backwards ending at `end`; returns the start.
inline char* put_digits(char* end, std::uint64_t v, unsigned base, const char* cset) {
  if (base == 10) {
    do {
      *(--end) = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
  } else {
    do {
      *(--end) = cset[v % base];
      v /= base;
    } while (v > 0);
  }
  return end;
}

// Splits the blanks around a value of `length` bytes in a field of `width`.
inline void field_padding(int width, std::size_t length, bool left, bool center, int* before, int* after) {
  *before = *after = 0;
  if (width <= 0 || static_cast<std::size_t>(width) <= length) return;
  int space = width - static_cast<int>(length);
  if (left) *after = space;
  else if (center) {
    *before = space / 2;
    *after = space - *before;
  } else {
    *before = space;
  }
}

void free_owned(fmt_arg* a) {
  std::free(a->owned);
  a->owned = nullptr;
  a->s = nullptr;
}

}  // namespace

int format_core(fmt_sink sink, void* state, const char* format, fmt_arg* args, std::size_t nargs) {
  emitter E(sink, state, sink == fmt_detail::sink_string || sink == fmt_detail::sink_reply);
  char buf[FMT_BUFSIZE];
  std::size_t argi = 0;
  long long count = 0;
  bool error = false;
  const char* fmt = format ? format : "";

  auto next = [&]() -> fmt_arg* { return argi < nargs ? &args[argi++] : nullptr; };

  for (;;) {
    if (*fmt != '%') {
      const char* end = strchrnul(fmt, '%');
      E.put(fmt, static_cast<std::size_t>(end - fmt));
      count += end - fmt;
      if (*end == 0) break;
      fmt = end;
    }
    // fmt points at '%'.
    char c = *++fmt;
    if (c == 0) {
      E.put("%", 1);
      count++;
      error = true;
      break;
    }

    // Plain %s, %d and %h, the bulk of every page.
    if (c == 's' || c == 'd' || c == 'h') {
      fmt_arg* a = (argi < nargs) ? &args[argi] : nullptr;
      if (c == 'h' && a && a->kind == fmt_arg::text && E.batch) {
        argi++;
        std::size_t n = text_length(a->s, a->len);
        const unsigned char* us = reinterpret_cast<const unsigned char*>(a->s);
        std::size_t first = find_html_special(us, n);
        if (first == n) {
          E.put(a->s, n);
          count += static_cast<long long>(n);
        } else {
          count += static_cast<long long>(html_fast(E, us, n, first));
        }
        fmt++;
        continue;
      }
      if (c == 's' && a && a->kind == fmt_arg::text) {
        argi++;
        std::size_t n = text_length(a->s, a->len);
        E.put(a->s, n);
        count += static_cast<long long>(n);
        fmt++;
        continue;
      }
      if (c == 'd' && a && a->kind == fmt_arg::integer) {
        argi++;
        int_value v = arg_integer(a, true, false);
        char* end = buf + 32;
        char* p = put_digits(end, v.mag, 10, k_dec);
        if (v.neg) *(--p) = '-';
        std::size_t n = static_cast<std::size_t>(end - p);
        if (E.batch) {
          // One fixed-size move (buf is long enough); only n bytes count.
          std::memcpy(E.reserve(32), p, 32);
          E.n += n;
        } else {
          E.put(p, n);
        }
        count += static_cast<long long>(n);
        fmt++;
        continue;
      }
    }

    bool flag_left = false, flag_plus = false, flag_blank = false, flag_alt = false, flag_zero = false,
         flag_center = false;
    for (;; c = *++fmt) {
      switch (c) {
        case '-': flag_left = true; continue;
        case '+': flag_plus = true; continue;
        case ' ': flag_blank = true; continue;
        case '#': flag_alt = true; continue;
        case '0': flag_zero = true; continue;
        case '=': flag_center = true; continue;
        default: break;
      }
      break;
    }
    if (flag_center) flag_left = false;

    int width = 0;
    if (c == '*') {
      width = arg_int(next());
      if (width < 0) {
        flag_left = true;
        width = width == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -width;
      }
      c = *++fmt;
    } else {
      while (c >= '0' && c <= '9') {
        if (width < 100000) width = width * 10 + (c - '0');
        c = *++fmt;
      }
    }
    if (width > WIDTH_CAP) width = WIDTH_CAP;

    int precision = -1;
    if (c == '.') {
      precision = 0;
      c = *++fmt;
      if (c == '*') {
        precision = arg_int(next());
        if (precision < 0)
          precision = precision == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -precision;
        c = *++fmt;
      } else {
        while (c >= '0' && c <= '9') {
          if (precision < 100000) precision = precision * 10 + (c - '0');
          c = *++fmt;
        }
      }
    }
    while (c == 'l') c = *++fmt;  // "%ld" and "%lld" alike: every integer is read whole

    int ci = k_index.at[static_cast<unsigned char>(c)];
    if (ci < 0) {
      // Unknown conversion: "%" and the character, no padding.
      if (c == 0) {
        E.put("%", 1);
        count++;
        break;
      }
      char e2[2] = {'%', c};
      E.put(e2, 2);
      count += 2;
      fmt++;
      continue;
    }
    const conv_info& info = k_table[ci];

    const char* out = nullptr;   // the converted value, padded below
    std::size_t length = 0;
    bool done = false;           // already written, padding and all
    fmt_arg* zarg = nullptr;     // owned text to free once written

    switch (info.kind) {
      case k_integer:
      case k_ordinal: {
        int_value v = arg_integer(next(), info.is_signed, info.ch == 'p');
        char prefix = 0;
        if (info.is_signed) {
          if (v.neg) prefix = '-';
          else if (flag_plus) prefix = '+';
          else if (flag_blank) prefix = ' ';
        }
        bool alt = flag_alt;
        if (v.mag == 0 && info.base == 8) alt = false;
        if (flag_zero && precision < width - (prefix != 0)) precision = width - (prefix != 0);
        if (precision > INT_PRECISION_CAP) precision = INT_PRECISION_CAP;
        char* end = buf + FMT_BUFSIZE - 1;
        char* p = end;
        if (info.kind == k_ordinal) {
          unsigned x = static_cast<unsigned>(v.mag % 10);
          if (x >= 4 || (v.mag / 10) % 10 == 1) x = 0;
          *(--p) = "thstndrd"[x * 2 + 1];
          *(--p) = "thstndrd"[x * 2];
          end = p;
        }
        p = put_digits(p, v.mag, info.base, info.digits);
        for (long idx = precision - (end - p); idx > 0; idx--) *(--p) = '0';
        if (prefix) *(--p) = prefix;
        if (alt && info.prefix && *p != info.prefix[0]) {
          for (const char* q = info.prefix + std::strlen(info.prefix); q > info.prefix;) *(--p) = *(--q);
        }
        out = p;
        length = static_cast<std::size_t>(buf + FMT_BUFSIZE - 1 - p);
        break;
      }
      case k_fixed:
      case k_exp:
      case k_general: {
        real_flags rf;
        rf.plus = flag_plus;
        rf.blank = flag_blank;
        rf.alternate = flag_alt;
        rf.zeropad = flag_zero;
        rf.leftjustify = flag_left;
        int n = convert_real(buf, arg_real(next()), info.kind, info.digits ? info.digits[0] : 'e', precision, width,
                             rf, &out);
        length = static_cast<std::size_t>(n);
        break;
      }
      case k_string:
      case k_ztext:
      case k_html:
      case k_url:
      case k_urlpath: {
        fmt_arg* a = next();
        const char* s = nullptr;
        std::size_t n = 0;
        if (a && (a->kind == fmt_arg::text || a->kind == fmt_arg::owned_text)) {
          s = a->s;
          if (s) {
            if (a->len != std::string::npos) n = a->len;
            else if (info.kind <= k_ztext && precision >= 0) n = strnlen(s, static_cast<std::size_t>(precision));
            else n = std::strlen(s);
          }
        } else if (a && (a->kind == fmt_arg::integer || a->kind == fmt_arg::uinteger)) {
          // A number given to a text conversion is written in decimal.
          int_value v = arg_integer(a, a->kind == fmt_arg::integer, false);
          char* end = buf + FMT_BUFSIZE;
          char* p = put_digits(end, v.mag, 10, k_dec);
          if (v.neg) *(--p) = '-';
          s = p;
          n = static_cast<std::size_t>(end - p);
        } else if (a && a->kind == fmt_arg::real) {
          real_flags rf;
          n = static_cast<std::size_t>(convert_real(buf, a->d, k_general, 'e', -1, 0, rf, &s));
        }
        if (info.kind == k_string || info.kind == k_ztext) {
          if (info.kind == k_ztext && a && a->kind == fmt_arg::owned_text) zarg = a;
          if (precision >= 0 && static_cast<std::size_t>(precision) < n) n = static_cast<std::size_t>(precision);
          out = s;
          length = n;
          break;
        }
        // Escaped conversions are streamed, never built in memory first.
        const unsigned char* us = reinterpret_cast<const unsigned char*>(s);
        int mode = info.kind == k_urlpath ? 1 : 0;
        std::size_t full = 0;
        if (width > 0) {
          full = info.kind == k_html ? html_escaped_length(us, n) : url_escaped_length(us, n, mode);
          if (precision >= 0 && static_cast<std::size_t>(precision) < full) full = static_cast<std::size_t>(precision);
        }
        int before, after;
        field_padding(width, full, flag_left, flag_center, &before, &after);
        E.pad(before);
        std::size_t produced = 0;
        // A sink that takes pieces one by one gets the escaped value whole:
        // it is gathered in a stage of its own first.
        std::string whole;
        emitter tmp(fmt_detail::sink_string, &whole, true);
        emitter& target = E.batch ? E : tmp;
        bool direct = false;
        if (info.kind == k_html && precision < 0) {
          std::size_t first = find_html_special(us, n);
          if (first == n) {   // nothing to escape
            E.put(s, n);
            produced = n;
            direct = true;
          } else {
            produced = html_fast(target, us, n, first);
          }
        } else {
          limited_writer w(target, precision >= 0 ? static_cast<std::size_t>(precision) : SIZE_MAX);
          if (w.limit > 0) {
            if (info.kind == k_html) html_stream(w, us, n);
            else url_stream(w, us, n, mode);
          }
          produced = w.produced;
        }
        if (!E.batch && !direct) {
          if (whole.empty()) {
            E.put(tmp.data, tmp.n);   // it all fitted in the stage
          } else {
            tmp.flush();
            E.put(whole.data(), whole.size());
          }
        }
        E.pad(after);
        count += before + after + static_cast<long long>(produced);
        done = true;
        break;
      }
      case k_char:
      case k_charlit: {
        char ch;
        if (info.kind == k_char) {
          fmt_arg* a = next();
          if (a && (a->kind == fmt_arg::text || a->kind == fmt_arg::owned_text))
            ch = a->s ? a->s[0] : 0;
          else
            ch = static_cast<char>(arg_integer(a, false, false).mag);
        } else {
          if (fmt[1] == 0) {
            done = true;   // a quote at the very end: nothing to write
            break;
          }
          ch = *++fmt;
        }
        if (precision > CHAR_PRECISION_CAP) precision = CHAR_PRECISION_CAP;
        if (precision >= 0) {
          std::memset(buf, ch, static_cast<std::size_t>(precision));
          length = static_cast<std::size_t>(precision);
        } else {
          buf[0] = ch;
          length = 1;
        }
        out = buf;
        break;
      }
      case k_count: {
        fmt_arg* a = next();
        if (a && a->kind == fmt_arg::count_ptr && a->n)
          *a->n = count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
        done = true;
        break;
      }
      case k_percent:
        out = "%";
        length = 1;
        break;
    }

    if (!done) {
      int before, after;
      field_padding(width, length, flag_left, flag_center, &before, &after);
      E.pad(before);
      E.put(out, length);
      E.pad(after);
      count += before + after + static_cast<long long>(length);
    }
    if (zarg) free_owned(zarg);
    fmt++;
  }
  E.flush();

  // Owned texts that the format never wrote with %z are freed as well.
  for (std::size_t k = 0; k < nargs; k++) {
    if (args[k].kind == fmt_arg::owned_text && args[k].owned) free_owned(&args[k]);
  }
  if (error) return -1;
  return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
}

namespace fmt_detail {

// Formatted output goes into the reply (tests may swap the sink).
void (*g_reply_sink)(const char* bytes, std::size_t n) = reply_append;

void sink_reply(void*, const char* bytes, std::size_t n) {
  if (g_reply_sink) g_reply_sink(bytes, n);
}

void sink_string(void* state, const char* bytes, std::size_t n) { static_cast<std::string*>(state)->append(bytes, n); }

void sink_fixed(void* state, const char* bytes, std::size_t n) {
  auto* fb = static_cast<fixed_buffer*>(state);
  long long len = fb->len;
  if (len >= 0 && len + static_cast<long long>(n) + 1 <= fb->size) {
    std::memcpy(fb->buf + len, bytes, n);
    fb->buf[len + static_cast<long long>(n)] = 0;
  }
  long long nl = len + static_cast<long long>(n);
  fb->len = nl > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(nl);
}

}  // namespace fmt_detail

int out_vprintf(const char* format, fmt_arg* args, std::size_t nargs) {
  return format_core(fmt_detail::sink_reply, nullptr, format, args, nargs);
}

std::string text_vprintf(const char* format, fmt_arg* args, std::size_t nargs) {
  std::string out;
  format_core(fmt_detail::sink_string, &out, format, args, nargs);
  return out;
}

std::string html_escape(const char* text, long len) {
  std::string out;
  if (!text) return out;
  std::size_t n = len < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(len));
  const unsigned char* us = reinterpret_cast<const unsigned char*>(text);
  std::size_t first = find_html_special(us, n);
  if (first == n) return std::string(text, n);
  out.reserve(html_escaped_length(us, n));
  emitter e(sink_to_string, &out, true);
  html_fast(e, us, n, first);
  e.flush();
  return out;
}

std::string url_encode(const char* text, long len, bool encode_slash) {
  std::string out;
  if (!text) return out;
  std::size_t n = len < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(len));
  const unsigned char* us = reinterpret_cast<const unsigned char*>(text);
  int mode = encode_slash ? 0 : 1;
  out.reserve(url_escaped_length(us, n, mode));
  emitter e(sink_to_string, &out, true);
  limited_writer w(e, SIZE_MAX);
  url_stream(w, us, n, mode);
  e.flush();
  return out;
}

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::size_t url_decode(char* text) {
  if (!text) return 0;
  char* out = text;
  const char* in = text;
  while (*in) {
    char c = *in;
    if (c == '+') {
      *out++ = ' ';
      in++;
    } else if (c == '%' && in[1] && in[2]) {
      int v = 16 * hex_digit_value(static_cast<unsigned char>(in[1])) + hex_digit_value(static_cast<unsigned char>(in[2]));
      in += 3;
      if (v == 0) break;   // a decoded zero byte ends the text
      *out++ = static_cast<char>(v);
    } else {
      *out++ = c;
      in++;
    }
  }
  *out = 0;
  return static_cast<std::size_t>(out - text);
}

void url_decode(std::string& s) {
  std::size_t n = url_decode(s.data());
  s.resize(n);
}

namespace {
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string path_decode(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%' && i + 2 < raw.size() && is_hex(raw[i + 1]) && is_hex(raw[i + 2])) {
      c = static_cast<char>(hex_digit_value(static_cast<unsigned char>(raw[i + 1])) * 16 + hex_digit_value(static_cast<unsigned char>(raw[i + 2])));
      i += 2;
    }
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

std::string time_text(const char* format, long long when, bool utc) {
  time_t t = static_cast<time_t>(when);
  struct tm tm {};
  if (!(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm))) return "";
  return date_text_format_tm(format, tm);
}

std::string time_text_c(const char* format, long long when, bool utc) {
  time_t t = static_cast<time_t>(when);
  struct tm tm {};
  if (!(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm))) return "";
  char buf[200];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}
