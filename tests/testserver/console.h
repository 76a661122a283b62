// The test server's own output (its event lines and closing lines). A reader
// that stops reading (a pipe's, or a terminal's whose link stalled) must not
// hold the server, and no check before a write can promise that the write
// will not wait: so the lines queue for a thread of their own
// (platform/output_queue.h), and the server only ever queues them. Lines
// past what the queue holds are dropped and counted. Event lines gather and
// leave together, a write or two a pass, as a busy server reports thousands
// a second.
#pragma once

#include <cstdint>
#include <string>

struct plat_output_queue;

namespace testserver {

struct Console {
  explicit Console(int fd = 1);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  plat_output_queue* queue;  // owned
};

// Queues the line, never waiting; past what the queue holds it is dropped and counted.
void console_add(Console* console, const std::string& line);
// Lets the lines gathered go out; with wait_ms, waits up to that long for
// every line queued to be written, while the reader takes them: one that
// took nothing for half a second stopped reading. False when some is not out
// (yet).
bool console_flush(Console* console, int wait_ms = 0);
// Lines dropped so far.
uint64_t console_dropped(Console* console);
// Lines queued that are not out yet.
uint64_t console_unwritten(Console* console);
// The summary line, with " output_dropped=N" when lines were dropped or are
// not out yet.
std::string console_summary(Console* console, std::string summary);
// Queues the line and flushes, waiting up to wait_ms; false when it is not out.
bool console_write(Console* console, const std::string& line, int wait_ms = 0);

}  // namespace testserver
