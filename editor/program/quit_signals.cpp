#include "editor/program/quit_signals.h"

#include <atomic>
#include <csignal>
#include <iterator>

#include "shell/window.h"

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written in the handler: only a lock-free atomic is safe there.
std::atomic<int> gSeen{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction gBefore[std::size(kQuitSignals)];

void onSignal(int signal) {
  int none = 0;
  gSeen.compare_exchange_strong(none, signal);
}

}  // namespace

EdQuitSignals::EdQuitSignals() {
  gSeen.store(0);
  kestu_sdl_leave_signals();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Calls under way go on: the loop looks at the note when the frame ends.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &action, &gBefore[i]);
}

EdQuitSignals::~EdQuitSignals() {
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &gBefore[i], nullptr);
}

int EdQuitSignals::seen() const { return gSeen.load(); }
