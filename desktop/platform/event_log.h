// The event log of the desktop tools: the journal where systemd runs the
// service, else one line per entry in events.log of the service state
// folder (see service_manager.h):
//   2027-01-03T20:30:00Z CVSWickService error: <text>
// Line ends in a text are written as spaces, so one entry stays one line.
#pragma once

#include <string_view>

enum class TEventType { Error, Warning, Information };

// Writes one entry; failures to write are ignored (there is nowhere else to
// report them).
void LogEvent(std::string_view source, TEventType type, std::string_view text);
