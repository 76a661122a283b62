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

}  // namespace

bool console_write(Console* console, const std::string& line, int wait_ms) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    if (!ready(console->fd, wait_ms)) break;
    const size_t piece = text.size() - done < kPiece ? text.size() - done : kPiece;
    const ssize_t n = write(console->fd, text.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  if (done == text.size()) return true;
  console->dropped += 1;
  return false;
}

}  // namespace testserver
