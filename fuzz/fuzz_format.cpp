// Fuzzes the format engine: the input's first bytes choose the kinds of the
// arguments, the rest is the format.  Checks that the reported count
// matches the output, that the fixed-buffer sink keeps a whole-piece prefix
// of it, and (through the sanitizers) that owned texts are freed once.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "frame/format.h"

namespace {

constexpr int kArgs = 6;

const double kReals[] = {0.0, -0.0, 1.5, -2.25, 1e300, -1e-300, HUGE_VAL, -HUGE_VAL, NAN,
                         std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                         123456789.123, 9.9999999, 0.5, 1e-5, 1e22};

std::string g_text;     // held alive while the args point at it
int g_counter;

void build(fmt_arg* v, const uint8_t* sel) {
  for (int k = 0; k < kArgs; k++) {
    fmt_arg& a = v[k];
    a = fmt_arg();
    uint8_t s = sel[k];
    switch (s % 10) {
      case 0: fmt_detail::capture(a, static_cast<int>(s) * 1234567 - 99999999); break;
      case 1: fmt_detail::capture(a, static_cast<long long>(s) << 56); break;
      case 2: fmt_detail::capture(a, static_cast<unsigned>(s) * 3000000000u); break;
      case 3: fmt_detail::capture(a, kReals[s / 10 % 16]); break;
      case 4: fmt_detail::capture(a, "a<b & \"c\" / d?e f\xff"); break;
      case 5: fmt_detail::capture(a, static_cast<const char*>(nullptr)); break;
      case 6: fmt_detail::capture(a, g_text); break;
      case 7: fmt_detail::capture(a, ztext(strdup("owned <text>"))); break;
      case 8: fmt_detail::capture(a, &g_counter); break;
      default: fmt_detail::capture(a, std::numeric_limits<long long>::min()); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kArgs + 1) return 0;
  const uint8_t* sel = data;
  unsigned nargs = data[kArgs] % (kArgs + 1);   // fewer arguments than the format wants
  std::string format(reinterpret_cast<const char*>(data + kArgs + 1), size - kArgs - 1);
  format = format.c_str();  // up to the first zero byte
  g_text = std::string("std\0string<", 11);

  // %p of an owned text prints its address, which differs between runs.
  bool stable = true;
  for (unsigned k = 0; k < nargs; k++)
    if (sel[k] % 10 == 7 && format.find('p') != std::string::npos) stable = false;
  fmt_arg v[kArgs];
  build(v, sel);
  std::string out;
  int r = format_core(fmt_detail::sink_string, &out, format.c_str(), v, nargs);
  for (auto& a : v)
    if (a.kind == fmt_arg::owned_text && a.owned) std::free(a.owned);  // beyond nargs: never seen
  if (r != -1 && static_cast<size_t>(r) != out.size()) abort();

  for (int bsize : {1, 7, 64}) {
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    build(v, sel);
    fmt_detail::fixed_buffer fb{buf, bsize, 0};
    buf[0] = 0;
    format_core(fmt_detail::sink_fixed, &fb, format.c_str(), v, nargs);
    for (auto& a : v)
      if (a.kind == fmt_arg::owned_text && a.owned) std::free(a.owned);
    if (static_cast<size_t>(fb.len) != out.size() && stable) abort();
    size_t n = strnlen(buf, bsize);
    if (n >= static_cast<size_t>(bsize)) abort();            // always terminated
    if (stable && out.compare(0, n, buf, n) != 0) abort();    // a prefix of the full text
  }

  std::string h = text_printf("%h", format);
  if (h != html_escape(format)) abort();
  return 0;
}
