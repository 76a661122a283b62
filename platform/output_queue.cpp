#include "platform/output_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace {

// Adds gather up to a pipe's page before the writer is woken without being
// asked, and a write holds a page at most where the lines allow: a pipe takes
// that much whole, so another writer's line falls between two of ours.
constexpr size_t kPage = 4096;
static_assert(kPage <= PIPE_BUF);

// A descriptor someone made non-blocking is looked at again this often while
// it has no room: the writer may wait, and a stopped queue's writer sees the
// end within one look.
constexpr int kRoomLookMs = 100;

// What the caller and the writer share. The writer holds it too, so that a
// writer still held by its write when the queue stops finds it alive.
struct State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd >= 0) close(fd);
  }
  // Owned: the caller's descriptor duplicated, so the caller may close its
  // own whenever it likes, a writer left held by its write included, and
  // that number naming another file never receives a line.
  int fd = -1;
  size_t bound;
  std::mutex lock;
  std::condition_variable wake;     // the writer's: lines to write, or the end
  std::condition_variable written;  // the caller's: a write came back
  std::string pending;              // whole lines not yet handed to a write
  uint64_t pending_lines = 0;
  uint64_t in_flight_lines = 0;  // handed to the write under way
  size_t in_flight_bytes = 0;
  bool writing = false;
  uint64_t dropped = 0;
  bool asked = false;   // woken by the caller since the last write
  bool failed = false;  // a write failed: nothing more goes out
  bool stopping = false;
  // Read without the lock, as the writer sets them outside it.
  std::atomic<bool> abandoned{false};   // stopped: not one more write
  std::atomic<uint64_t> held_since{0};  // plat_ticks since the output took nothing; 0 between writes
};

// Where the write from `from` ends: after the last whole line that fits in a
// page, or after the one line when it alone is longer.
size_t piece_end(const std::string& text, size_t from) {
  if (text.size() - from <= kPage) return text.size();
  size_t end = text.rfind('\n', from + kPage - 1);
  if (end == std::string::npos || end < from) end = text.find('\n', from);
  return end == std::string::npos ? text.size() : end + 1;
}

// Writes all of the text; false when the output refuses it (a reader that
// left) or the queue was stopped meanwhile. A descriptor that says it would
// wait (made non-blocking by whoever shares it) is waited for here: that is
// the writer's job, and its reader is still there.
bool write_all(State& s, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const size_t end = piece_end(text, done);
    while (done < end) {
      if (s.abandoned.load(std::memory_order_relaxed)) return false;
      if (s.held_since.load(std::memory_order_relaxed) == 0) s.held_since.store(plat_ticks());
      const ssize_t n = write(s.fd, text.data() + done, end - done);
      if (n > 0) {
        done += size_t(n);
        s.held_since.store(0);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd room{s.fd, POLLOUT, 0};
        poll(&room, 1, kRoomLookMs);
      } else if (n == 0 || errno != EINTR) {
        return false;
      }
    }
  }
  return true;
}

void writer(const std::shared_ptr<State>& s) {
  // Signals are the other threads' to take; a write to a pipe without a reader
  // then fails with EPIPE here instead of ending the process.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  plat_thread_set_name("kestu_output");
  std::string batch;
  std::unique_lock<std::mutex> hold(s->lock);
  for (;;) {
    s->wake.wait(hold,
                 [&] { return s->stopping || (!s->pending.empty() && (s->asked || s->pending.size() >= kPage)); });
    if (s->stopping) return;
    batch.swap(s->pending);
    const uint64_t lines = s->pending_lines;
    s->pending_lines = 0;
    s->in_flight_lines = lines;
    s->in_flight_bytes = batch.size();
    s->writing = true;
    s->asked = false;
    hold.unlock();
    const bool ok = write_all(*s, batch);
    s->held_since.store(0);
    batch.clear();
    hold.lock();
    s->in_flight_lines = 0;
    s->in_flight_bytes = 0;
    s->writing = false;
    if (!ok) {
      s->failed = true;
      s->dropped += lines + s->pending_lines;
      s->pending.clear();
      s->pending_lines = 0;
    }
    s->written.notify_all();
  }
}

}  // namespace

struct plat_output_queue {
  std::shared_ptr<State> state;
  std::thread thread;
};

plat_output_queue* plat_output_queue_start(int fd, size_t bound) {
  auto* queue = new plat_output_queue();
  queue->state = std::make_shared<State>();
  queue->state->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  queue->state->bound = bound;
  // No descriptor or no writer: every line counts as dropped, so the caller needs no second path.
  if (queue->state->fd < 0) {
    queue->state->failed = true;
    return queue;
  }
  try {
    queue->thread = std::thread(writer, queue->state);
  } catch (const std::system_error&) {
    queue->state->failed = true;
  }
  return queue;
}

bool plat_output_queue_add(plat_output_queue* queue, const char* text, size_t size, uint64_t lines) {
  State& s = *queue->state;
  std::lock_guard<std::mutex> hold(s.lock);
  // The write under way counts: the bound is what the queue holds in all.
  if (s.failed || s.pending.size() + s.in_flight_bytes + size > s.bound) {
    s.dropped += lines;
    return false;
  }
  s.pending.append(text, size);
  s.pending_lines += lines;
  if (s.pending.size() >= kPage) s.wake.notify_one();
  return true;
}

void plat_output_queue_wake(plat_output_queue* queue) {
  State& s = *queue->state;
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.pending.empty()) return;
  s.asked = true;
  s.wake.notify_one();
}

bool plat_output_queue_drain(plat_output_queue* queue, int wait_ms) {
  State& s = *queue->state;
  std::unique_lock<std::mutex> hold(s.lock);
  if (!s.pending.empty()) {
    s.asked = true;
    s.wake.notify_one();
  }
  auto all_out = [&] { return s.pending.empty() && !s.writing; };
  // A failed write dropped what was queued: it is as out as it will ever be, but not written.
  return s.written.wait_for(hold, std::chrono::milliseconds(wait_ms > 0 ? wait_ms : 0), all_out) && !s.failed;
}

bool plat_output_queue_settle(plat_output_queue* queue, int wait_ms, uint64_t stopped_ms) {
  // How often the wait looks whether the reader stopped.
  constexpr int kLookMs = 20;
  const uint64_t deadline = plat_ticks() + uint64_t(wait_ms > 0 ? wait_ms : 0) * 1000000;
  for (;;) {
    if (plat_output_queue_drain(queue, wait_ms > 0 ? kLookMs : 0)) return true;
    bool failed;
    {
      std::lock_guard<std::mutex> hold(queue->state->lock);
      failed = queue->state->failed;
    }
    if (failed || plat_output_queue_held_ms(queue) >= stopped_ms || plat_ticks() >= deadline) return false;
  }
}

uint64_t plat_output_queue_dropped(plat_output_queue* queue) {
  std::lock_guard<std::mutex> hold(queue->state->lock);
  return queue->state->dropped;
}

uint64_t plat_output_queue_unwritten(plat_output_queue* queue) {
  std::lock_guard<std::mutex> hold(queue->state->lock);
  return queue->state->pending_lines + queue->state->in_flight_lines;
}

uint64_t plat_output_queue_held_ms(plat_output_queue* queue) {
  const uint64_t since = queue->state->held_since.load();
  const uint64_t now = plat_ticks();
  return since != 0 && now > since ? (now - since) / 1000000 : 0;
}

void plat_output_queue_stop(plat_output_queue* queue) {
  if (queue == nullptr) return;
  bool writing;
  {
    State& s = *queue->state;
    std::lock_guard<std::mutex> hold(s.lock);
    s.stopping = true;
    s.abandoned.store(true);
    writing = s.writing;
    s.wake.notify_one();
  }
  // A writer that is not writing sees the end at once; one held by its write
  // may be held for ever, and keeps the state it shares alive on its own.
  if (writing) {
    queue->thread.detach();
  } else if (queue->thread.joinable()) {
    queue->thread.join();
  }
  delete queue;
}
