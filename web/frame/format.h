// The formatted output engine.  Every HTML text, header, URL and message of
// the web program is produced by format_core, a printf-style engine with
// three conversions of its own: %h (HTML-escaped), %t (URL-encoded, '/'
// encoded), %T (URL-encoded, '/' kept), and %z (a text that is freed after
// it has been written).
//
// The arguments are walked type-safely: each one is captured as a fmt_arg
// whatever its C++ type, and every conversion takes the next argument, so
// no format can read past its arguments.
//
// Reals (%f %e %E %g %G) are written with the engine's own digit
// generation, independent of the locale: at most 16 significant digits,
// then zeros; a half is rounded up (%.0f of 2.5 is "3"); an infinite or
// NaN value is "NaN".
//
// Integers: a value captured from a type of 32 bits or fewer is a 32-bit
// int (or unsigned int), as in C.  A value captured from a 64-bit type
// (time_t, sqlite3_int64, size_t, long; fmt_arg::wide) is printed with its
// full 64-bit value, so times and row ids never wrap; the unsigned
// conversions (%u %x %o %b %r %p) show a negative 64-bit value as its
// 64-bit two's complement, a negative 32-bit one as 32 bits.  A value of
// an unsigned type is never shown negative by %d.
//
// An argument of another kind than the conversion expects:
//   %d %i %u %o %x %X %b %r  real: truncated toward zero (NaN: 0);
//                            text, missing: 0.
//   %p                       a text or an int*: its address.
//   %s %z %h %t %T           integer: its decimal digits; real: as %g;
//                            missing or an int*: the empty text.
//   %c                       text: its first byte; missing: a zero byte.
//   %f %e %E %g %G           integer: its value; text, missing: 0.
//   %n                       anything but an int*: nothing is stored.
//   '*' width / precision    as %d, clamped to the int range.
//
// %s and %z write a std::string or string_view argument with its full
// length (binary-safe); %h, %t and %T stop at a zero byte, as html_escape
// and url_encode do.  A quote at the very end of the format ("%'") writes
// nothing.  %z frees its owned text (ztext()) after writing it, also when
// a precision cuts it; owned texts the format writes with another
// conversion or never reaches are freed when format_core returns; a plain
// (not owned) text given to %z is written as by %s and not freed.  Freed
// arguments are set to null in the fmt_arg array, so an array can be
// passed to the *_vprintf functions again without a double free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// One captured argument.
struct fmt_arg {
  enum kind_t : unsigned char { none, integer, uinteger, real, text, owned_text, count_ptr };
  kind_t kind = none;
  bool wide = false;          // integer came from a 64-bit type
  union {
    long long i;
    unsigned long long u;
    double d;
    int* n;
  };
  const char* s = nullptr;    // text (null prints as empty)
  std::size_t len = 0;        // text length when known, else npos
  char* owned = nullptr;      // malloc'd text handed over with %z

  fmt_arg() : i(0) {}
};

// The sink receives every piece the engine produces: each run of literal
// format text, each converted value (an escaped one whole) and each run of
// at most 120 padding blanks.  For the two sinks that only append
// (fmt_detail::sink_reply, sink_string) the engine gathers the pieces and
// hands them over in larger blocks; the bytes are the same.
using fmt_sink = void (*)(void* state, const char* bytes, std::size_t n);

// Formats `format` with `args` into `sink`.  Returns the number of
// characters produced, or -1 when the format ends in a lone '%'.
// Arguments of kind owned_text are freed once written by %z; an owned text
// that the format never reaches with %z is freed at the end as well.
int format_core(fmt_sink sink, void* state, const char* format, fmt_arg* args, std::size_t nargs);

namespace fmt_detail {

// An owned C text passed to %z (malloc'd; the engine frees it).
struct ztext {
  char* p;
};

inline void capture(fmt_arg& a, std::nullptr_t) { a.kind = fmt_arg::text; a.s = nullptr; a.len = 0; }
inline void capture(fmt_arg& a, const char* s) { a.kind = fmt_arg::text; a.s = s; a.len = std::string::npos; }
inline void capture(fmt_arg& a, const std::string& s) { a.kind = fmt_arg::text; a.s = s.c_str(); a.len = s.size(); }
inline void capture(fmt_arg& a, std::string_view s) { a.kind = fmt_arg::text; a.s = s.data(); a.len = s.size(); }
inline void capture(fmt_arg& a, ztext z) { a.kind = fmt_arg::owned_text; a.owned = z.p; a.s = z.p; a.len = std::string::npos; }
inline void capture(fmt_arg& a, int* n) { a.kind = fmt_arg::count_ptr; a.n = n; }
inline void capture(fmt_arg& a, bool v) { a.kind = fmt_arg::integer; a.i = v ? 1 : 0; }
inline void capture(fmt_arg& a, char v) { a.kind = fmt_arg::integer; a.i = static_cast<unsigned char>(v); }

template <class T>
inline std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>> capture(fmt_arg& a, T v) {
  a.kind = fmt_arg::integer; a.i = v; a.wide = sizeof(T) > 4;
}
template <class T>
inline std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>> capture(fmt_arg& a, T v) {
  a.kind = fmt_arg::uinteger; a.u = v; a.wide = sizeof(T) > 4;
}
template <class T>
inline std::enable_if_t<std::is_enum_v<T>> capture(fmt_arg& a, T v) {
  capture(a, static_cast<std::underlying_type_t<T>>(v));
}
template <class T>
inline std::enable_if_t<std::is_floating_point_v<T>> capture(fmt_arg& a, T v) {
  a.kind = fmt_arg::real; a.d = static_cast<double>(v);
}
// Any other pointer prints as its address (%p).
template <class T>
inline void capture(fmt_arg& a, T* p) {
  a.kind = fmt_arg::uinteger; a.u = reinterpret_cast<std::uintptr_t>(p); a.wide = true;
}
inline void capture(fmt_arg& a, char* s) { capture(a, static_cast<const char*>(s)); }
// Texts as SQLite hands them out (sqlite3_column_text) are texts, too.
inline void capture(fmt_arg& a, const unsigned char* s) { capture(a, reinterpret_cast<const char*>(s)); }
inline void capture(fmt_arg& a, unsigned char* s) { capture(a, reinterpret_cast<const char*>(s)); }

template <class... A>
inline int run(fmt_sink sink, void* state, const char* format, A&&... args) {
  if constexpr (sizeof...(A) == 0) {
    return format_core(sink, state, format, nullptr, 0);
  } else {
    fmt_arg v[sizeof...(A)];
    std::size_t k = 0;
    ((capture(v[k++], std::forward<A>(args))), ...);
    return format_core(sink, state, format, v, sizeof...(A));
  }
}

void sink_reply(void* state, const char* bytes, std::size_t n);
// Where sink_reply puts its bytes: the reply layer sets it to its own
// buffer (the formatter sits below the reply layer and does not call it).
extern void (*g_reply_sink)(const char* bytes, std::size_t n);
void sink_string(void* state, const char* bytes, std::size_t n);

struct fixed_buffer {
  char* buf;
  int size;
  int len;
};
void sink_fixed(void* state, const char* bytes, std::size_t n);

}  // namespace fmt_detail

// Hands a malloc'd C text to %z, which frees it after writing it.
inline fmt_detail::ztext ztext(char* p) { return fmt_detail::ztext{p}; }

// Appends to the reply body (reply_append).
template <class... A>
inline int out_printf(const char* format, A&&... args) {
  return fmt_detail::run(fmt_detail::sink_reply, nullptr, format, std::forward<A>(args)...);
}
int out_vprintf(const char* format, fmt_arg* args, std::size_t nargs);

// Returns a new text.
template <class... A>
inline std::string text_printf(const char* format, A&&... args) {
  std::string out;
  fmt_detail::run(fmt_detail::sink_string, &out, format, std::forward<A>(args)...);
  return out;
}
std::string text_vprintf(const char* format, fmt_arg* args, std::size_t nargs);

// Writes into buf (always zero-terminated when size > 0): a piece is copied
// only when it fits whole with its terminator.  Returns the length the full
// result would have, or -1 when size <= 0.
template <class... A>
inline int buf_printf(char* buf, int size, const char* format, A&&... args) {
  if (size <= 0) return -1;
  fmt_detail::fixed_buffer fb{buf, size, 0};
  buf[0] = 0;
  fmt_detail::run(fmt_detail::sink_fixed, &fb, format, std::forward<A>(args)...);
  return fb.len;
}
// Appends after *len (strlen(buf) when len is null); stores and returns the
// new full length, or -1 when size <= 0.
template <class... A>
inline int buf_append_printf(char* buf, int* len, int size, const char* format, A&&... args) {
  if (size <= 0) return -1;
  int start = 0;
  if (len) start = *len;
  else while (start < size && buf[start]) start++;
  fmt_detail::fixed_buffer fb{buf, size, start};
  fmt_detail::run(fmt_detail::sink_fixed, &fb, format, std::forward<A>(args)...);
  if (len) *len = fb.len;
  return fb.len;
}

// '&' '<' '>' '"' become entities; stops at len bytes (-1: at a zero byte).
std::string html_escape(const char* text, long len = -1);
inline std::string html_escape(const std::string& s) { return html_escape(s.c_str(), static_cast<long>(s.size())); }
// Letters, digits and "$-._" pass, '/' passes unless encode_slash, a blank
// becomes '+', every other byte %XX.
std::string url_encode(const char* text, long len, bool encode_slash);
inline std::string url_encode(const std::string& s, bool encode_slash) {
  return url_encode(s.c_str(), static_cast<long>(s.size()), encode_slash);
}
// Decodes in place ('+' is a blank, %XX a byte); returns the new length.
// A decoded zero byte ends the text.
std::size_t url_decode(char* text);
void url_decode(std::string& s);
// A URL path decoded once: "%xx" escapes of two hex digits only ('+' stays
// as it is); a decoded zero byte ends the text.
std::string path_decode(const std::string& raw);
int hex_digit_value(int c);
// A time (seconds since 1970) formatted for a page, as local time or UTC,
// with the build's date formatter (so every date of a page looks alike;
// frame/date_text.h); "" for a time the C library cannot break down.
std::string time_text(const char* format, long long when, bool utc);
// The same with the C library's strftime, for dates that programs read
// (command lines shown to copy).
std::string time_text_c(const char* format, long long when, bool utc);
