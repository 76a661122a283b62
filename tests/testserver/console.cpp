#include "tests/testserver/console.h"

#include "platform/output_queue.h"

namespace testserver {

namespace {

// What may wait for a reader that stopped: some seconds of a busy server's
// event lines, so a reader that only paused loses nothing.
constexpr size_t kQueued = size_t(1) << 20;

}  // namespace

Console::Console(int fd) : queue(plat_output_queue_start(fd, kQueued)) {}

Console::~Console() { plat_output_queue_stop(queue); }

void console_add(Console* console, const std::string& line) {
  const std::string text = line + '\n';
  plat_output_queue_add(console->queue, text.data(), text.size(), 1);
}

bool console_flush(Console* console, int wait_ms) { return plat_output_queue_drain(console->queue, wait_ms); }

uint64_t console_dropped(Console* console) { return plat_output_queue_dropped(console->queue); }

uint64_t console_unwritten(Console* console) { return plat_output_queue_unwritten(console->queue); }

bool console_write(Console* console, const std::string& line, int wait_ms) {
  const uint64_t dropped = console_dropped(console);
  console_add(console, line);
  return console_flush(console, wait_ms) && console_dropped(console) == dropped;
}

}  // namespace testserver
