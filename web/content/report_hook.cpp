// The embedded-report hook of the wiki renderer.
#include "content/report_hook.h"

namespace {
// Holds one process-wide writer pointer and forwards embedded reports to it, passing empty strings
// for null texts.
embedded_report_fn g_embedded_report = nullptr;
}

void embedded_report_set_hook(embedded_report_fn fn) { g_embedded_report = fn; }

void embedded_report_call(int rn, const char* caption, const char* align) {
  if (g_embedded_report) g_embedded_report(rn, caption ? caption : "", align ? align : "");
}
