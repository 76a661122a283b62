// Datagrams of many sockets in batches: one thread receives and sends for
// thousands of datagram sockets with a few system calls per wait, not one per
// datagram. Two backends behind one interface:
// - completions (io_uring): every member has a receive armed that keeps taking
//   datagrams into buffers the set provides, and a wait collects them from one
//   completion queue; sends are queued and leave together, with the wait;
// - readiness (platform/readiness.h): a wait asks which members hold data and
//   reads each: one datagram for a socket reported alone, a burst for one
//   reported by two waits in a row (it held more after its read). Sends leave
//   at once.
// The set falls back to readiness where completions cannot be set up (an older
// kernel, a sandbox that refuses them). Whichever runs, a wait hands each
// datagram over once, those of one socket in their order of arrival. Each
// member carries a key of the caller's. Failures record their cause for
// plat_socket_last_error().
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket.h"

struct plat_datagrams;

enum plat_datagrams_backend : uint8_t {
  PLAT_DATAGRAMS_COMPLETIONS,
  PLAT_DATAGRAMS_READINESS,
};

struct plat_datagrams_options {
  // Receive buffers: the most datagrams one wait hands over; the rest wait in
  // their sockets for the next. Rounded up to a power of two, at most 32768.
  int buffers = 4096;
  // Readiness even where completions could be set up.
  bool readiness = false;
};

// The longest datagram handed over whole; a longer one is counted lost.
constexpr size_t PLAT_DATAGRAMS_MAX_LENGTH = 2048;

// ---- Set life -----------------------------------------------------------------

// A new, empty set; null when the system gives neither backend.
[[nodiscard]] plat_datagrams* plat_datagrams_create(const plat_datagrams_options& options);
// Frees the set after sending what is queued; its sockets stay open. Null is allowed.
void plat_datagrams_destroy(plat_datagrams* set);
// The backend that runs.
plat_datagrams_backend plat_datagrams_backend_of(const plat_datagrams* set);
// "io_uring" or "readiness".
const char* plat_datagrams_backend_name(plat_datagrams_backend backend);

// ---- Members ------------------------------------------------------------------

// Receives the socket's datagrams from now on, under the key. False when it is
// already a member or cannot be watched.
[[nodiscard]] bool plat_datagrams_add(plat_datagrams* set, plat_socket s, uint64_t key);
// A member's datagrams carry the new key from the next wait on, also those it
// has already received. False when it is no member.
[[nodiscard]] bool plat_datagrams_rekey(plat_datagrams* set, plat_socket s, uint64_t key);
// Stops receiving from the socket; datagrams it had received and not handed
// over are dropped, and what is queued to send leaves now. Call it before the
// socket closes, since a closed descriptor's number may be reused. False when
// it was no member.
bool plat_datagrams_remove(plat_datagrams* set, plat_socket s);

// ---- Datagrams ------------------------------------------------------------------

// Sends from a member or any other socket: the bytes are copied and leave with
// the next wait (completions) or at once (readiness). The length, or -1 when the
// send failed at once (cause in plat_socket_last_error()); either way, and for a
// queued send that fails later, it is counted in the set's failed sends.
long plat_datagrams_send(plat_datagrams* set, plat_socket s, const void* bytes, size_t length,
                         const plat_sockaddr6* to);

// One datagram a wait handed over: its bytes stay valid until the next wait.
struct plat_received {
  uint64_t key;
  const uint8_t* data;
  size_t length;
  plat_sockaddr6 from;
};

// Sends what is queued, then waits up to timeout_ms (0: only looks) until any
// member has received a datagram, and hands over up to `capacity` of those
// received (at most the set's buffers). The count, 0 on time-out (a signal
// counts as a time-out), -1 on failure.
int plat_datagrams_wait(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms);

// ---- What went missing ----------------------------------------------------------

struct plat_datagrams_counts {
  uint64_t lost;          // received but not handed over: longer than PLAT_DATAGRAMS_MAX_LENGTH
  uint64_t failed_sends;  // sends the system refused, at once or queued
  uint64_t rearmed;       // receives that ended (buffers ran out) and were armed again
};
plat_datagrams_counts plat_datagrams_counts_of(const plat_datagrams* set);
