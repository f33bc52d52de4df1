// Programs that call the layers in-process (unit tests, benchmarks,
// fuzzers) are wired the way the web program wires itself at start-up,
// before their main runs.
#include "app/wiring.h"

namespace {
const bool g_wired = (web_wire(), true);
}  // namespace
