// The load bot's console, written so that no reader can hold the run.
#include "tools/loadbot/output.h"

#include <atomic>
#include <cstdarg>

#include "platform/output_queue.h"
#include "platform/platform.h"

namespace loadbot {

namespace {

// What may wait for a reader that paused: an hour of a run's lines at a
// report a second, so that a pause loses nothing and a reader that never
// comes back costs a bounded amount of memory.
constexpr size_t kQueued = size_t(1) << 20;

// A closing line waits for a console whose writer its reader has held this
// long without taking a byte no more: that reader stopped reading, and one
// that stopped long before the end costs the run's end nothing at all.
constexpr uint64_t kStoppedReadingMs = 500;

std::string format_line(const char* format, va_list args) {
  char small[1024];
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(small, sizeof(small), format, args);
  if (n < 0) {
    va_end(again);
    return std::string();
  }
  if (size_t(n) < sizeof(small)) {
    va_end(again);
    return std::string(small, size_t(n));
  }
  std::string text(size_t(n) + 1, '\0');
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(size_t(n));
  return text;
}

std::atomic<Output*> g_warnings{nullptr};

}  // namespace

void output_console(Output* o, FILE* stream) {
  fflush(stream);
  o->queue = plat_output_queue_start(fileno(stream), kQueued);
  o->stalled = false;
}

void output_close(Output* o) {
  // What is still queued goes out first, as closing lines do: stopping drops it.
  if (o->queue != nullptr) output_settle(o);
  plat_output_queue_stop(o->queue);
  o->queue = nullptr;
}

void output_line(Output* o, const std::string& line, bool closing) {
  plat_output_queue_add(o->queue, line.data(), line.size(), 1);
  if (closing) {
    output_settle(o);
  } else {
    // A console line is read as it comes: it does not wait for a page to fill.
    plat_output_queue_wake(o->queue);
  }
}

void output_say(Output* o, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = format_line(format, args);
  va_end(args);
  output_line(o, line);
}

void output_close_line(Output* o, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = format_line(format, args);
  va_end(args);
  output_line(o, line, true);
}

bool output_settle(Output* o) {
  if (o->stalled) return plat_output_queue_drain(o->queue, 0);
  if (plat_output_queue_settle(o->queue, kClosingWaitMs, kStoppedReadingMs)) return true;
  // The end of the run does not wait for it again.
  o->stalled = true;
  return false;
}

uint64_t output_lost(Output* o) { return plat_output_queue_dropped(o->queue) + plat_output_queue_unwritten(o->queue); }

void output_set_warnings(Output* output) { g_warnings.store(output); }

void output_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = format_line(format, args);
  va_end(args);
  Output* to = g_warnings.load();
  if (to != nullptr) {
    output_line(to, line);
  } else {
    fputs(line.c_str(), stderr);
  }
}

}  // namespace loadbot
