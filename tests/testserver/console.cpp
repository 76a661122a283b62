#include "tests/testserver/console.h"

#include "platform/output_queue.h"

namespace testserver {

namespace {

// What may wait for a reader that stopped: some seconds of a busy server's
// event lines, so a reader that only paused loses nothing.
constexpr size_t kQueued = size_t(1) << 20;
// A wait for the lines gives up on a reader that took nothing for this long:
// it stopped reading, and the server ends on time without it.
constexpr uint64_t kStoppedReadingMs = 500;

}  // namespace

Console::Console(int fd) : queue(plat_output_queue_start(fd, kQueued)) {}

Console::~Console() { plat_output_queue_stop(queue); }

void console_add(Console* console, const std::string& line) {
  const std::string text = line + '\n';
  plat_output_queue_add(console->queue, text.data(), text.size(), 1);
}

bool console_flush(Console* console, int wait_ms) {
  return plat_output_queue_settle(console->queue, wait_ms, kStoppedReadingMs);
}

uint64_t console_dropped(Console* console) { return plat_output_queue_dropped(console->queue); }

uint64_t console_unwritten(Console* console) { return plat_output_queue_unwritten(console->queue); }

bool console_write(Console* console, const std::string& line, int wait_ms) {
  const uint64_t dropped = console_dropped(console);
  console_add(console, line);
  return console_flush(console, wait_ms) && console_dropped(console) == dropped;
}

std::string console_summary(Console* console, std::string summary) {
  // The lines not out by now count as dropped: a reader still stopped never sees them.
  const uint64_t dropped = console_dropped(console) + console_unwritten(console);
  if (dropped > 0) summary += " output_dropped=" + std::to_string(dropped);
  return summary;
}

}  // namespace testserver
