// The format engine against the C library's snprintf on typical page lines.
//
//   Engine/<line>       format_core into a reused std::string (what
//                       out_printf does with the reply body)
//   EngineBuf/<line>    buf_printf into a fixed buffer
//   Reply/<line>        out_printf into the reply body
//   Snprintf/<line>     snprintf into a fixed buffer; %h texts are escaped
//                       beforehand, outside the timing
//   SnprintfEsc/<line>  snprintf, escaping the %h texts in the loop
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/cgi.h"
#include "frame/format.h"

namespace {

const char* kUser = "drh";
const char* kTitle = "Crash when the <title> of a \"wiki\" page holds & signs";
const char* kPlain = "Timeline of recent check-ins and ticket changes";
const char* kPage = "tktview";

// A plain HTML escape, as a program built on snprintf would write it.
std::string simple_escape(const char* s) {
  std::string out;
  for (; *s; s++) {
    switch (*s) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *s;
    }
  }
  return out;
}

// The reply body is emptied, untimed, every 10000 lines, so that the
// reply benchmarks measure formatting rather than an ever-growing buffer.
void empty_reply_now_and_then(benchmark::State& st, long& k) {
  if (++k < 10000) return;
  st.PauseTiming();
  reply_reset();
  k = 0;
  st.ResumeTiming();
}

// ---- line 1: %s only
void Engine_s(benchmark::State& st) {
  std::string out;
  for (auto _ : st) {
    out.clear();
    fmt_detail::run(fmt_detail::sink_string, &out, "<li><a href=\"%s\">%s</a> by %s</li>\n", kPage, kPlain, kUser);
    benchmark::DoNotOptimize(out.data());
  }
}
void EngineBuf_s(benchmark::State& st) {
  char buf[512];
  for (auto _ : st) {
    buf_printf(buf, sizeof buf, "<li><a href=\"%s\">%s</a> by %s</li>\n", kPage, kPlain, kUser);
    benchmark::DoNotOptimize(buf);
  }
}
void Reply_s(benchmark::State& st) {
  reply_reset();
  long k = 0;
  for (auto _ : st) {
    out_printf("<li><a href=\"%s\">%s</a> by %s</li>\n", kPage, kPlain, kUser);
    empty_reply_now_and_then(st, k);
  }
  reply_reset();
}
void Snprintf_s(benchmark::State& st) {
  char buf[512];
  for (auto _ : st) {
    std::snprintf(buf, sizeof buf, "<li><a href=\"%s\">%s</a> by %s</li>\n", kPage, kPlain, kUser);
    benchmark::DoNotOptimize(buf);
  }
}

// ---- line 2: %d
void Engine_d(benchmark::State& st) {
  std::string out;
  int tn = 1234, n = 0;
  for (auto _ : st) {
    out.clear();
    fmt_detail::run(fmt_detail::sink_string, &out, "<tr><td>%d</td><td>%d</td><td>%d</td></tr>\n", tn, n++, -42);
    benchmark::DoNotOptimize(out.data());
  }
}
void EngineBuf_d(benchmark::State& st) {
  char buf[512];
  int tn = 1234, n = 0;
  for (auto _ : st) {
    buf_printf(buf, sizeof buf, "<tr><td>%d</td><td>%d</td><td>%d</td></tr>\n", tn, n++, -42);
    benchmark::DoNotOptimize(buf);
  }
}
void Reply_d(benchmark::State& st) {
  reply_reset();
  long k = 0;
  int tn = 1234, n = 0;
  for (auto _ : st) {
    out_printf("<tr><td>%d</td><td>%d</td><td>%d</td></tr>\n", tn, n++, -42);
    empty_reply_now_and_then(st, k);
  }
  reply_reset();
}
void Snprintf_d(benchmark::State& st) {
  char buf[512];
  int tn = 1234, n = 0;
  for (auto _ : st) {
    std::snprintf(buf, sizeof buf, "<tr><td>%d</td><td>%d</td><td>%d</td></tr>\n", tn, n++, -42);
    benchmark::DoNotOptimize(buf);
  }
}

// ---- line 3: %d and %h (a ticket row)
const char* kRow = "<tr><td><a href=\"tktview?tn=%d\">#%d</a></td><td>%h</td><td>%h</td></tr>\n";
void Engine_h(benchmark::State& st) {
  std::string out;
  for (auto _ : st) {
    out.clear();
    fmt_detail::run(fmt_detail::sink_string, &out, kRow, 1234, 1234, kTitle, kUser);
    benchmark::DoNotOptimize(out.data());
  }
}
void EngineBuf_h(benchmark::State& st) {
  char buf[512];
  for (auto _ : st) {
    buf_printf(buf, sizeof buf, kRow, 1234, 1234, kTitle, kUser);
    benchmark::DoNotOptimize(buf);
  }
}
void Reply_h(benchmark::State& st) {
  reply_reset();
  long k = 0;
  for (auto _ : st) {
    out_printf(kRow, 1234, 1234, kTitle, kUser);
    empty_reply_now_and_then(st, k);
  }
  reply_reset();
}
const char* kRowC = "<tr><td><a href=\"tktview?tn=%d\">#%d</a></td><td>%s</td><td>%s</td></tr>\n";
void Snprintf_h(benchmark::State& st) {
  char buf[512];
  std::string t = simple_escape(kTitle), u = simple_escape(kUser);
  for (auto _ : st) {
    std::snprintf(buf, sizeof buf, kRowC, 1234, 1234, t.c_str(), u.c_str());
    benchmark::DoNotOptimize(buf);
  }
}
void SnprintfEsc_h(benchmark::State& st) {
  char buf[512];
  for (auto _ : st) {
    std::string t = simple_escape(kTitle), u = simple_escape(kUser);
    std::snprintf(buf, sizeof buf, kRowC, 1234, 1234, t.c_str(), u.c_str());
    benchmark::DoNotOptimize(buf);
  }
}

// ---- line 4: a long plain %h text (no characters to escape)
void Engine_hplain(benchmark::State& st) {
  std::string out;
  for (auto _ : st) {
    out.clear();
    fmt_detail::run(fmt_detail::sink_string, &out, "<h1>%h</h1>\n", kPlain);
    benchmark::DoNotOptimize(out.data());
  }
}
void Snprintf_hplain(benchmark::State& st) {
  char buf[512];
  for (auto _ : st) {
    std::snprintf(buf, sizeof buf, "<h1>%s</h1>\n", kPlain);
    benchmark::DoNotOptimize(buf);
  }
}

}  // namespace

BENCHMARK(Engine_s)->Name("Engine/s");
BENCHMARK(EngineBuf_s)->Name("EngineBuf/s");
BENCHMARK(Reply_s)->Name("Reply/s");
BENCHMARK(Snprintf_s)->Name("Snprintf/s");
BENCHMARK(Engine_d)->Name("Engine/d");
BENCHMARK(EngineBuf_d)->Name("EngineBuf/d");
BENCHMARK(Reply_d)->Name("Reply/d");
BENCHMARK(Snprintf_d)->Name("Snprintf/d");
BENCHMARK(Engine_h)->Name("Engine/h");
BENCHMARK(EngineBuf_h)->Name("EngineBuf/h");
BENCHMARK(Reply_h)->Name("Reply/h");
BENCHMARK(Snprintf_h)->Name("Snprintf/h");
BENCHMARK(SnprintfEsc_h)->Name("SnprintfEsc/h");
BENCHMARK(Engine_hplain)->Name("Engine/hplain");
BENCHMARK(Snprintf_hplain)->Name("Snprintf/hplain");

BENCHMARK_MAIN();
