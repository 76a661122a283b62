// Internal to the platform layer: the datagram set's state and what its two
// backends (platform/datagrams_completions.cpp, platform/datagrams_readiness.cpp)
// share with the interface in platform/datagrams.cpp.
#pragma once

#include <liburing.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/datagrams.h"

struct plat_readiness;

// A member, found by its descriptor. The generation tells a completion meant
// for a removed member (whose descriptor may be a new member's by now) from
// one for the member that holds the descriptor today.
struct plat_datagrams_member {
  uint64_t key = 0;
  uint32_t generation = 0;
  bool member = false;
  bool armed = false;          // completions: a receive is in flight
  uint64_t reported_wait = 0;  // readiness: the last wait that reported it, 0 for none
};

// A receive writes its header, the sender's address and the datagram.
constexpr size_t PLAT_DATAGRAMS_BUFFER_SIZE =
    sizeof(io_uring_recvmsg_out) + sizeof(sockaddr_in6) + PLAT_DATAGRAMS_MAX_LENGTH;

struct plat_datagrams_send_slot;

struct plat_datagrams {
  plat_datagrams_backend backend = PLAT_DATAGRAMS_READINESS;
  std::vector<plat_datagrams_member> members;  // by descriptor
  int member_count = 0;
  int buffer_count = 0;
  uint8_t* buffers = nullptr;  // buffer_count buffers
  plat_datagrams_counts counts{};

  // Completions.
  io_uring ring{};
  bool ring_open = false;
  bool deferred = false;                  // completions run only when the set waits
  io_uring_buf_ring* provided = nullptr;  // the ring of buffers the receives take from
  size_t provided_bytes = 0;
  std::vector<uint16_t> held;  // buffers handed over by the last wait
  std::vector<int> to_arm;     // descriptors whose receive ended
  std::vector<int> arming;     // to_arm as a wait takes it, kept for its memory
  msghdr receive_header{};     // what a receive takes besides the datagram: the sender's address
  plat_datagrams_send_slot* slots = nullptr;
  std::vector<int> free_slots;

  // Readiness.
  plat_readiness* readiness = nullptr;
  std::vector<uint64_t> reports;
  uint64_t waits = 0;
};

// ---- Shared by both backends ----------------------------------------------------

// The member that holds the descriptor, or null.
inline plat_datagrams_member* plat_datagrams_current(plat_datagrams* set, plat_socket s) {
  if (s < 0 || size_t(s) >= set->members.size() || !set->members[size_t(s)].member) return nullptr;
  return &set->members[size_t(s)];
}

inline uint8_t* plat_datagrams_buffer(plat_datagrams* set, int id) {
  return set->buffers + size_t(id) * PLAT_DATAGRAMS_BUFFER_SIZE;
}

// Records the error for plat_socket_last_error().
void plat_datagrams_note_errno(int error);
// A sender's address as the system gave it.
inline plat_sockaddr6 plat_datagrams_from_system(const void* name, size_t length) {
  plat_sockaddr6 out{};
  // Members are IPv6 sockets that carry IPv4 as mapped addresses: every sender
  // comes as an IPv6 address.
  memcpy(&out, name, length < sizeof(out) ? length : sizeof(out));
  out.family = PLAT_AF_INET6;
  return out;
}

// Sends at once; -1 with the cause recorded when the system refuses.
long plat_datagrams_send_now(plat_socket s, const void* bytes, size_t length, const plat_sockaddr6* to);

// ---- Completions (platform/datagrams_completions.cpp) -----------------------------

// Sets the ring up; false where the system refuses any part of it.
bool plat_datagrams_open_completions(plat_datagrams* set);
// Sends what is queued; only on a ring that opened.
void plat_datagrams_flush_completions(plat_datagrams* set);
void plat_datagrams_close_completions(plat_datagrams* set);
// Arms the member's receive (at the next wait when the queue is full).
void plat_datagrams_arm(plat_datagrams* set, int descriptor);
// Cancels the member's receive in flight and sends its queued datagrams now.
void plat_datagrams_remove_completions(plat_datagrams* set, plat_socket s, plat_datagrams_member* m);
long plat_datagrams_send_completions(plat_datagrams* set, plat_socket s, const void* bytes, size_t length,
                                     const plat_sockaddr6* to);
int plat_datagrams_wait_completions(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms);

// ---- Readiness (platform/datagrams_readiness.cpp) ---------------------------------

int plat_datagrams_wait_readiness(plat_datagrams* set, plat_received* out, int capacity, int timeout_ms);
