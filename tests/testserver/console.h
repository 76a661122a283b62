// The test server's own output (its event lines and closing lines). A reader
// of standard output that stops reading must not hold the server, so lines go
// out only when the output takes them whole without waiting (or within the
// time the caller grants); otherwise they are dropped and counted. Event
// lines gather and leave together, a system call or two a pass, as a busy
// server reports thousands a second.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace testserver {

struct Console {
  explicit Console(int fd_ = 1) : fd(fd_) {}
  int fd;
  uint64_t dropped = 0;  // lines the output did not take
  std::mutex lock;       // step threads report too
  std::string pending;   // whole lines not yet written
  uint64_t pending_lines = 0;
};

// Adds the line; what has gathered goes out once it fills a pipe's page.
void console_add(Console* console, const std::string& line);
// Writes what has gathered when the output takes it within wait_ms (0: at
// once); the lines it does not take are dropped and counted. False then.
bool console_flush(Console* console, int wait_ms = 0);
// The lines dropped so far.
uint64_t console_dropped(Console* console);
// The line after what has gathered, each within wait_ms; false, counted, when
// the output does not take it.
bool console_write(Console* console, const std::string& line, int wait_ms = 0);

}  // namespace testserver
