#include "platform/readiness.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/socket_internal.h"

namespace {

// Reports taken from the system per wait; more ready members wait for the
// next call, which level triggering makes report them again.
constexpr int kReportsPerWait = 1024;

// Data, and the conditions a reader must see to read the error or the end.
constexpr uint32_t kWatched = EPOLLIN | EPOLLERR | EPOLLHUP;

bool control(int set, int op, plat_socket s, uint64_t key) {
  epoll_event event{};
  event.events = kWatched;
  event.data.u64 = key;
  if (epoll_ctl(set, op, s, &event) != 0) {
    plat_socket_note_failure();
    return false;
  }
  return true;
}

}  // namespace

struct plat_readiness {
  int descriptor = -1;
  epoll_event reports[kReportsPerWait];
};

plat_readiness* plat_readiness_create() {
  int descriptor = epoll_create1(EPOLL_CLOEXEC);
  if (descriptor < 0) {
    plat_socket_note_failure();
    return nullptr;
  }
  auto* set = new (std::nothrow) plat_readiness();
  if (set == nullptr) {
    close(descriptor);
    return nullptr;
  }
  set->descriptor = descriptor;
  return set;
}

void plat_readiness_destroy(plat_readiness* set) {
  if (set == nullptr) return;
  close(set->descriptor);
  delete set;
}

bool plat_readiness_add(plat_readiness* set, plat_socket s, uint64_t key) {
  return control(set->descriptor, EPOLL_CTL_ADD, s, key);
}

bool plat_readiness_rekey(plat_readiness* set, plat_socket s, uint64_t key) {
  return control(set->descriptor, EPOLL_CTL_MOD, s, key);
}

bool plat_readiness_remove(plat_readiness* set, plat_socket s) { return control(set->descriptor, EPOLL_CTL_DEL, s, 0); }

int plat_readiness_wait(plat_readiness* set, uint64_t* keys, int capacity, int timeout_ms) {
  if (capacity < 1) return 0;
  int n =
      epoll_wait(set->descriptor, set->reports, capacity < kReportsPerWait ? capacity : kReportsPerWait, timeout_ms);
  if (n < 0) {
    plat_socket_note_failure();
    return errno == EINTR ? 0 : -1;
  }
  for (int i = 0; i < n; ++i) keys[i] = set->reports[i].data.u64;
  return n;
}
