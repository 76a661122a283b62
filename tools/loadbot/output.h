// Internal to the load bot: its console (standard output and standard error),
// written without ever holding the run. Whatever stands behind a console (a
// file, a pipe nobody reads, a terminal whose link stalled, a socket), its
// lines queue for a writer thread of their own (platform/output_queue.h), so
// a line from any thread costs the run a copy, never a wait. Lines past what
// the queue holds are dropped and counted, and so are those still waiting
// when the run ends. Only the run's closing lines wait, up to 2 s, and only
// while the console takes them: one whose reader has taken nothing for half
// a second is not waited for, then or again. The report file is the run's
// own (report.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "game/foundation/plural.h"

struct plat_output_queue;

namespace loadbot {

struct Output {
  plat_output_queue* queue = nullptr;  // owned; null until output_console
  bool stalled = false;                // a closing wait gave up: no line waits for this console again
};

// How long a closing line may wait for a console that is taking lines: a
// reader that is merely slow still gets the verdict.
constexpr int kClosingWaitMs = 2000;

// Starts the console's writer on the stream's descriptor (the stream itself
// is flushed first and no longer written to). The stream is not owned.
void output_console(Output* output, FILE* stream);
// Ends the console once what is queued is out, waiting as a closing line may;
// a writer its reader holds is left to end with the process.
void output_close(Output* output);

// Queues one line, ending in '\n', without waiting: `closing` lets it wait as
// a closing line may, for itself and every line before it.
void output_line(Output* output, const std::string& line, bool closing = false);
// The line printf makes of the format.
void output_say(Output* output, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, as a closing line.
void output_close_line(Output* output, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Waits as a closing line does for the lines queued so far; false when some are not out.
bool output_settle(Output* output);
// Lines the reader will not get: dropped, and still waiting (once the run
// ends, a reader that is still stopped never sees them).
uint64_t output_lost(Output* output);

// Where the clients' own warnings go (a refused send, a simulating client
// that failed): the run's standard error while one runs, else stderr.
void output_set_warnings(Output* output);
void output_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "1 room", "2 rooms": the count and the noun, by the tools' one rule.
template <typename Count>
std::string count_of(Count n, const char* one, const char* many) {
  return std::to_string(n) + " " + kestu_plural(static_cast<int64_t>(n), one, many);
}

}  // namespace loadbot
