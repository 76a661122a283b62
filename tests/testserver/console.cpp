#include "tests/testserver/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace testserver {

namespace {

// A pipe that polls writable has a free page, so a write of up to PIPE_BUF
// bytes goes in whole without waiting; a longer text goes in such pieces.
constexpr size_t kPiece = PIPE_BUF;

bool ready(int fd, int wait_ms) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    const int n = poll(&p, 1, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLNVAL)) == 0;
  }
}

// The bytes of whole lines from the front that fit a piece; a single longer
// line is a piece of its own size.
size_t piece_of(const std::string& text) {
  if (text.size() <= kPiece) return text.size();
  const size_t last = text.rfind('\n', kPiece - 1);
  if (last != std::string::npos) return last + 1;
  return text.find('\n') + 1;
}

// Writes the text, each piece once the output takes it within wait_ms; false
// when some of it did not go out.
bool put(int fd, const std::string& text, int wait_ms) {
  size_t done = 0;
  while (done < text.size()) {
    if (!ready(fd, wait_ms)) return false;
    const size_t piece = text.size() - done < kPiece ? text.size() - done : kPiece;
    const ssize_t n = write(fd, text.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool flush_locked(Console* c, int wait_ms) {
  while (!c->pending.empty()) {
    const size_t piece = piece_of(c->pending);
    if (!put(c->fd, c->pending.substr(0, piece), wait_ms)) {
      c->dropped += c->pending_lines;
      c->pending.clear();
      c->pending_lines = 0;
      return false;
    }
    uint64_t lines = 0;
    for (size_t i = 0; i < piece; ++i) lines += c->pending[i] == '\n';
    c->pending.erase(0, piece);
    c->pending_lines -= lines;
  }
  return true;
}

}  // namespace

void console_add(Console* console, const std::string& line) {
  std::lock_guard<std::mutex> hold(console->lock);
  console->pending += line;
  console->pending += '\n';
  console->pending_lines += 1;
  if (console->pending.size() >= kPiece) flush_locked(console, 0);
}

bool console_flush(Console* console, int wait_ms) {
  std::lock_guard<std::mutex> hold(console->lock);
  return flush_locked(console, wait_ms);
}

uint64_t console_dropped(Console* console) {
  std::lock_guard<std::mutex> hold(console->lock);
  return console->dropped;
}

bool console_write(Console* console, const std::string& line, int wait_ms) {
  std::lock_guard<std::mutex> hold(console->lock);
  flush_locked(console, wait_ms);
  if (put(console->fd, line + "\n", wait_ms)) return true;
  console->dropped += 1;
  return false;
}

}  // namespace testserver
