/*
 * The interface half of the datagram set: creating a set picks the completions backend unless the
 * options ask for readiness or the ring cannot be set up, and every later call branches on
 * set->backend to the matching backend. Members live in a vector indexed by descriptor, and each
 * add bumps that entry's generation. Failures put their cause in errno before recording it.
 */
#include "platform/datagrams.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/datagrams_internal.h"
#include "platform/readiness.h"
#include "platform/socket_internal.h"

// Addresses are copied between these two types with memcpy, so their sizes must match.
static_assert(sizeof(sockaddr_in6) == sizeof(plat_sockaddr6));

namespace {

constexpr int kMostBuffers = 32768;  // the largest provided-buffer ring the system takes

// The smallest power of two not below the request, capped: 4096 stays 4096, 5000 becomes 8192, and
// 40000 stops at 32768.
int buffers_wanted(int asked) {
  int n = 1;
  while (n < asked && n < kMostBuffers) n <<= 1;
  return n;
}

// Only datagram sockets can be members: anything else would end its receive
// at once, and it would be armed again at every wait.
bool is_datagram_socket(plat_socket s) {
  int type = 0;
  socklen_t length = sizeof(type);
  // A failed query keeps the system's errno as the cause; a socket of another type records
  // ENOTSOCK.
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    plat_socket_note_failure();
    return false;
  }
  if (type != SOCK_DGRAM) {
    plat_datagrams_note_errno(ENOTSOCK);
    return false;
  }
  return true;
}

}  // namespace

// ---- Shared by both backends ----------------------------------------------------

void plat_datagrams_note_errno(int error) {
  errno = error;
  plat_socket_note_failure();
}

long plat_datagrams_send_now(plat_socket s, const void* bytes, size_t length, const plat_sockaddr6* to) {
  sockaddr_in6 address;
  memcpy(&address, to, sizeof(address));
  // The family is forced to AF_INET6 whatever the caller's address held, and MSG_NOSIGNAL makes a
  // send on a broken socket return an error rather than raise SIGPIPE.
  address.sin6_family = AF_INET6;
  long n = sendto(s, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (n < 0) plat_socket_note_failure();
  return n;
}

// ---- Either backend, behind the one interface ---------------------------------------

plat_datagrams* plat_datagrams_create(const plat_datagrams_options& options) {
  auto* set = new (std::nothrow) plat_datagrams();
  if (set == nullptr) return nullptr;
  // A request below 1 counts as 1; all buffers share one block of buffer_count times
  // PLAT_DATAGRAMS_BUFFER_SIZE bytes.
  set->buffer_count = buffers_wanted(options.buffers < 1 ? 1 : options.buffers);
  set->buffers = static_cast<uint8_t*>(malloc(PLAT_DATAGRAMS_BUFFER_SIZE * size_t(set->buffer_count)));
  if (set->buffers == nullptr) {
    delete set;
    return nullptr;
  }
  if (!options.readiness && plat_datagrams_open_completions(set)) {
    set->backend = PLAT_DATAGRAMS_COMPLETIONS;
    return set;
  }
  // Undoes whatever part of the ring had opened before the failure; it checks ring_open and null
  // pointers, so it also runs when readiness was asked for.
  plat_datagrams_close_completions(set);
  set->backend = PLAT_DATAGRAMS_READINESS;
  set->readiness = plat_readiness_create();
  if (set->readiness == nullptr) {
    plat_datagrams_destroy(set);
    return nullptr;
  }
  return set;
}

void plat_datagrams_destroy(plat_datagrams* set) {
  if (set == nullptr) return;
  plat_datagrams_flush_completions(set);  // queued sends leave rather than never
  plat_datagrams_close_completions(set);
  plat_readiness_destroy(set->readiness);
  free(set->buffers);
  delete set;
}

plat_datagrams_backend plat_datagrams_backend_of(const plat_datagrams* set) { return set->backend; }

const char* plat_datagrams_backend_name(plat_datagrams_backend backend) {
  return backend == PLAT_DATAGRAMS_COMPLETIONS ? "io_uring" : "readiness";
}

bool plat_datagrams_add(plat_datagrams* set, plat_socket s, uint64_t key) {
  if (s < 0 || plat_datagrams_current(set, s) != nullptr) {
    // A negative descriptor records EBADF, and an existing member records EEXIST.
    plat_datagrams_note_errno(s < 0 ? EBADF : EEXIST);
    return false;
  }
  if (!is_datagram_socket(s)) return false;
  // The vector grows to reach the descriptor: descriptor 9 on an empty vector resizes it to 10
  // entries.
  if (set->members.size() <= size_t(s)) set->members.resize(size_t(s) + 1);
  plat_datagrams_member& m = set->members[size_t(s)];
  // Readiness watches the socket under its descriptor, not the caller's key, so a rekey needs no
  // new registration.
  if (set->backend == PLAT_DATAGRAMS_READINESS && !plat_readiness_add(set->readiness, s, uint64_t(s))) return false;
  m.key = key;
  // Completions still in flight for an earlier holder of this descriptor carry the old generation
  // and are dropped.
  m.generation++;
  m.member = true;
  m.armed = false;
  m.reported_wait = 0;
  set->member_count++;
  // Arming comes last, after the entry is filled in.
  if (set->backend == PLAT_DATAGRAMS_COMPLETIONS) plat_datagrams_arm(set, s);
  return true;
}

bool plat_datagrams_rekey(plat_datagrams* set, plat_socket s, uint64_t key) {
  plat_datagrams_member* m = plat_datagrams_current(set, s);
  if (m == nullptr) return false;
  m->key = key;
  return true;
}

bool plat_datagrams_remove(plat_datagrams* set, plat_socket s) {
  plat_datagrams_member* m = plat_datagrams_current(set, s);
  if (m == nullptr) return false;
  m->member = false;
  set->member_count--;
  if (set->backend == PLAT_DATAGRAMS_READINESS) return plat_readiness_remove(set->readiness, s);
  plat_datagrams_remove_completions(set, s, m);
  return true;
}

long plat_datagrams_send(plat_datagrams* set, plat_socket s, const void* bytes, size_t length,
                         const plat_sockaddr6* to) {
  const long sent = set->backend == PLAT_DATAGRAMS_COMPLETIONS
                        ? plat_datagrams_send_completions(set, s, bytes, length, to)
                        : plat_datagrams_send_now(s, bytes, length, to);
  // Queued sends that fail later are counted when their completions are reaped.
  if (sent < 0) set->counts.failed_sends++;
  return sent;
}

int plat_datagrams_wait(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms) {
  // A negative timeout becomes 0, which only looks.
  if (capacity < 1) capacity = 0;
  if (timeout_ms < 0) timeout_ms = 0;
  if (set->backend == PLAT_DATAGRAMS_COMPLETIONS)
    return plat_datagrams_wait_completions(set, out, capacity, timeout_ms);
  return plat_datagrams_wait_readiness(set, out, capacity, timeout_ms);
}

plat_datagrams_counts plat_datagrams_counts_of(const plat_datagrams* set) { return set->counts; }
