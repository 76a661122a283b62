#include "platform/readiness.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/socket_internal.h"

namespace {

// Room for this many reports is there from the start; a wait that may take
// more grows it, so that each wait reports every ready member it has room for:
// a member left out would look to its reader as if its data had been taken.
constexpr int kFirstReports = 1024;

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
  epoll_event* reports = nullptr;
  int room = 0;  // reports that fit
};

plat_readiness* plat_readiness_create() {
  int descriptor = epoll_create1(EPOLL_CLOEXEC);
  if (descriptor < 0) {
    plat_socket_note_failure();
    return nullptr;
  }
  auto* set = new (std::nothrow) plat_readiness();
  auto* reports = static_cast<epoll_event*>(malloc(sizeof(epoll_event) * kFirstReports));
  if (set == nullptr || reports == nullptr) {
    free(reports);
    delete set;
    close(descriptor);
    return nullptr;
  }
  set->descriptor = descriptor;
  set->reports = reports;
  set->room = kFirstReports;
  return set;
}

void plat_readiness_destroy(plat_readiness* set) {
  if (set == nullptr) return;
  close(set->descriptor);
  free(set->reports);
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
  if (capacity > set->room) {
    // Without more memory the wait reports what fits; the rest come next time.
    auto* grown = static_cast<epoll_event*>(realloc(set->reports, sizeof(epoll_event) * size_t(capacity)));
    if (grown != nullptr) {
      set->reports = grown;
      set->room = capacity;
    }
  }
  int n = epoll_wait(set->descriptor, set->reports, capacity < set->room ? capacity : set->room, timeout_ms);
  if (n < 0) {
    plat_socket_note_failure();
    return errno == EINTR ? 0 : -1;
  }
  for (int i = 0; i < n; ++i) keys[i] = set->reports[i].data.u64;
  return n;
}
