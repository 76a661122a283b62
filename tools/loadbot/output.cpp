// The load bot's lines, written so that no reader can hold the run.
#include "tools/loadbot/output.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace loadbot {

namespace {

// A closing line that finds the output full looks again this often.
constexpr uint32_t kClosingLookMs = 5;

// What stands behind a descriptor of this process, by the name the system
// gives it: a pipe, a terminal and a regular file each name themselves there.
std::filesystem::file_type type_of(int fd) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status("/proc/self/fd/" + std::to_string(fd), error);
  return error ? std::filesystem::file_type::unknown : status.type();
}

// Writes what the output takes of the bytes now: their count, or -1 with errno.
int64_t put(Output* o, const char* bytes, size_t size) {
  if (o->stream != nullptr) {
    const bool written = fwrite(bytes, 1, size, o->stream) == size && fflush(o->stream) == 0;
    return written ? int64_t(size) : -1;
  }
  if (o->synced) return plat_append_write(&o->file, bytes, size) ? int64_t(size) : -1;
  return plat_append_write_now(&o->file, bytes, size);
}

// Sends the end of a line taken in part; true once none is left. False with
// errno set when the output refused it (the end is then lost).
bool finish_rest(Output* o, bool* refused) {
  if (o->rest.empty()) return true;
  const int64_t n = put(o, o->rest.data(), o->rest.size());
  if (n < 0) {
    *refused = true;
    o->rest.clear();
    return false;
  }
  o->rest.erase(0, size_t(n));
  return o->rest.empty();
}

OutputResult write_line(Output* o, const std::string& line, int wait_ms) {
  o->lines++;
  if (o->stream == nullptr && !o->file.is_open()) {
    o->dropped++;
    o->taking = false;
    return kOutputDropped;
  }
  // Only an output that took the line before is waited for: one nobody
  // reads would hold the end of the run for nothing.
  const uint64_t deadline = wait_ms > 0 && o->taking ? plat_ticks() + uint64_t(wait_ms) * 1000000ull : 0;
  bool started = false;  // the line's first bytes went out: the rest follows it
  for (;;) {
    bool refused = false;
    if (finish_rest(o, &refused) && !started) {
      const int64_t n = put(o, line.data(), line.size());
      if (n < 0) {
        refused = true;
      } else if (n > 0) {
        started = true;
        o->rest.assign(line, size_t(n), std::string::npos);
      }
    }
    if (refused) {
      const int error = errno;
      if (!started) o->dropped++;
      o->taking = false;
      errno = error;
      return kOutputRefused;
    }
    if (started && o->rest.empty()) {
      o->taking = true;
      return kOutputTaken;
    }
    if (plat_ticks() >= deadline) break;
    plat_sleep_ms(kClosingLookMs);
  }
  o->taking = false;
  if (started) return kOutputTaken;
  o->dropped++;
  return kOutputDropped;
}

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
  std::lock_guard<std::mutex> hold(o->lock);
  o->stream = stream;
  const int fd = fileno(stream);
  if (fd < 0) return;
  const std::filesystem::file_type type = type_of(fd);
  if (type != std::filesystem::file_type::fifo && type != std::filesystem::file_type::character) return;
  // A description of its own: whoever else writes to the pipe or terminal
  // (the shell, the next program) keeps waiting as before.
  plat_append_options options;
  options.never_wait = true;
  if (plat_append_open(&o->file, ("/proc/self/fd/" + std::to_string(fd)).c_str(), options).result != PLAT_APPEND_OK) {
    return;  // a pipe nobody reads any more: writing refuses at once anyway
  }
  fflush(stream);
  o->stream = nullptr;
}

plat_append_outcome output_open_file(Output* o, const char* path) {
  std::lock_guard<std::mutex> hold(o->lock);
  // Both: a regular file is written whole and synced, anything else is
  // written only as far as it takes the bytes at once.
  plat_append_options options;
  options.never_wait = true;
  options.sync_each_write = true;
  const plat_append_outcome outcome = plat_append_open(&o->file, path, options);
  if (outcome.result == PLAT_APPEND_OK) o->synced = type_of(o->file.fd) == std::filesystem::file_type::regular;
  o->rest.clear();
  return outcome;
}

void output_close(Output* o) {
  std::lock_guard<std::mutex> hold(o->lock);
  plat_append_close(&o->file);
  o->rest.clear();
}

OutputResult output_line(Output* o, const std::string& line, int wait_ms) {
  std::lock_guard<std::mutex> hold(o->lock);
  return write_line(o, line, wait_ms);
}

OutputResult output_say(Output* o, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = format_line(format, args);
  va_end(args);
  return output_line(o, line);
}

OutputResult output_close_line(Output* o, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = format_line(format, args);
  va_end(args);
  return output_line(o, line, kClosingWaitMs);
}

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
