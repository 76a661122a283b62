// kestu_testserver: the test game server on the wall clock, 60 ticks a
// second, until SIGINT or SIGTERM (which end it within 5 s wherever it
// waits) or the "--seconds" run time. It prints "port N" first (and "key HEX"
// for a generated key), then one line per event, then the summary line, and
// ends with 1 after an unforced hash mismatch, 2 on a usage error
// (tests/testserver/options.h). No line of its own output holds it, whatever
// standard output is (terminal, pipe, file): its lines queue for a writer of
// their own, and those past what the queue holds are dropped and counted
// (tests/testserver/console.h).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "net/kestu_net.h"
#include "platform/platform.h"
#include "tests/testserver/console.h"
#include "tests/testserver/options.h"
#include "tests/testserver/testserver.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

// Once stopped, the server has this long to write its closing lines and end:
// its own output may be a pipe whose reader stopped reading (the metrics file
// never holds it), and a write there would hold the stop for ever.
constexpr unsigned kStopGraceSeconds = 5;

void on_signal(int) {
  if (g_stop) return;
  g_stop = 1;
  alarm(kStopGraceSeconds);  // SIGALRM's default action ends the process
}

int64_t wall_ms() { return int64_t(plat_ticks() / 1000000ull); }

// The closing lines may wait this long each for a reader that is slow.
constexpr int kClosingWaitMs = 2000;

// Standard output and standard error, once the server runs: step threads
// report too, and neither may hold the dispatcher.
testserver::Console* g_out = nullptr;
testserver::Console* g_err = nullptr;

void print_event(const std::string& line) { testserver::console_add(g_out, line); }

// Says once, on standard error, that lines were dropped.
void tell_dropped() {
  static bool told = false;
  if (told || testserver::console_dropped(g_out) == 0) return;
  told = true;
  testserver::console_write(g_err,
                            "kestu_testserver: output lines dropped: standard output takes none now (its reader "
                            "stopped reading); the summary counts them");
}

}  // namespace

int main(int argc, char** argv) {
  // Until the server runs, a stop signal ends the process as it comes, even
  // where the starting shell ignored it: the room file may be a pipe nobody
  // opens, and a handler that only set a flag would see the open start over
  // and wait for ever.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  testserver::Config config;
  config.step_threads = -1;  // one per room, up to the processors (at most 8), unless given
  long seconds = 0;
  const int status = testserver::read_options(argc, argv, &config, &seconds, stdout, stderr);
  if (status >= 0) return status;
  if (config.step_threads < 0) {
    int cpus = plat_cpu_count();
    config.step_threads = std::min({config.rooms, cpus, 8});
  }
  signal(SIGPIPE, SIG_IGN);
  testserver::Console out(1), err(2);
  g_out = &out;
  g_err = &err;
  config.log = print_event;

  std::string error;
  testserver::Server* server = testserver::create(config, &error);
  if (server == nullptr) {
    fprintf(stderr, "kestu_testserver: %s\n", error.c_str());
    return 1;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  testserver::console_add(&out, "port " + std::to_string(testserver::port(server)));
  if (config.key == testserver::KeyMode::kGenerated) {
    testserver::console_add(&out, "key " + testserver::public_key_text(server));
  }
  const std::string note = testserver::receive_buffer_note(testserver::receive_buffer(server));
  if (!note.empty()) testserver::console_add(&out, note);
  testserver::console_flush(&out);

  int64_t start = wall_ms();
  while (!g_stop && (seconds == 0 || wall_ms() - start < seconds * 1000)) {
    int64_t now = wall_ms();
    // Wake for the next tick at the latest; datagrams wake it sooner.
    int64_t next_tick = ((now - start) * 60 / 1000 + 1) * 1000 / 60 + start;
    int timeout = int(next_tick - now);
    testserver::wait(server, timeout < 1 ? 1 : timeout);
    testserver::update(server, wall_ms());
    testserver::console_flush(&out);
    tell_dropped();
  }
  bool failed = testserver::failed(server);
  testserver::finish(server);
  // An output that stopped taking lines is not waited for again.
  const int closing_wait = testserver::console_flush(&out, kClosingWaitMs) ? kClosingWaitMs : 0;
  testserver::console_write(&out, testserver::console_summary(&out, testserver::summary(server)), closing_wait);
  testserver::destroy(server);
  testserver::console_write(&out, failed ? "stopped: hash mismatch" : "stopped", closing_wait);
  return failed ? 1 : 0;
}
