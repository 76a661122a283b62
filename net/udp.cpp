/*
 * Carries datagrams over one non-blocking dual-stack UDP socket per endpoint, past an optional
 * emulator that drops, delays and queues them in both directions. When the endpoint is secure,
 * sealing wraps every send and opening wraps every receive, and open_datagram sends any handshake
 * reply straight back. The emulator moves only when the caller pumps it with a time: a pump
 * releases due outbound datagrams and moves socket reads into the inbound queue, which the
 * receives then drain. Many endpoints can be polled, watched by a readiness set, or joined to a
 * batch whose sends leave with its next wait; kestu_udp_take runs a datagram the batch took
 * through the emulator or opening. Addresses are held as 16 IPv6 bytes, with IPv4 addresses in
 * mapped form.
 */
#include "net/udp.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "net/impairment.h"
#include "net/secure.h"
#include "platform/datagrams.h"
#include "platform/readiness.h"

namespace {

void start_socket_library() {
  static std::once_flag once;
  // Every open and every name lookup calls this. call_once runs the startup a single time even
  // when several threads open endpoints at once.
  std::call_once(once, [] {
    // A library that will not start shows as the first socket call failing.
    (void)plat_socket_startup();
  });
}

// Ports travel in network byte order, high byte first in memory.
uint16_t port_to_network(uint16_t port) {
  // Building the bytes and copying them gives network order whatever the host's byte order: port
  // 5019 (0x139B) is stored as 0x13 then 0x9B.
  const uint8_t bytes[2] = {uint8_t(port >> 8), uint8_t(port)};
  uint16_t v;
  memcpy(&v, bytes, 2);
  return v;
}

uint16_t port_from_network(uint16_t v) {
  uint8_t bytes[2];
  memcpy(bytes, &v, 2);
  // The reverse of port_to_network: the bytes 0x13, 0x9B read back as 5019 on any host.
  return uint16_t(bytes[0] << 8 | bytes[1]);
}

bool is_would_block() {
  plat_socket_error e = plat_socket_last_error();
  // In-progress and interrupted calls count as would-block, so the callers report them as nothing
  // to read rather than as a socket error.
  return e == PLAT_SOCKET_WOULD_BLOCK || e == PLAT_SOCKET_IN_PROGRESS || e == PLAT_SOCKET_INTERRUPTED;
}

// Declared ahead because kestu_udp_batch is completed only further down, and system_send needs the
// batch's platform set.
plat_datagrams* batch_system(kestu_udp_batch* batch);

// A member of a batch sends through it, to leave with the batch's next wait.
long system_send(const kestu_udp* endpoint, const kestu_addr* to, const void* bytes, size_t length) {
  if (endpoint->batch != nullptr) {
    return plat_datagrams_send(batch_system(endpoint->batch), endpoint->socket, bytes, length, &to->socket_address);
  }
  return plat_socket_sendto(endpoint->socket, bytes, length, &to->socket_address);
}

// One system receive: length, 0 when nothing is waiting, -1 on an error.
long system_recv(plat_socket s, kestu_addr* from, void* buffer, size_t capacity) {
  long n = plat_socket_recvfrom(s, buffer, capacity, &from->socket_address);
  if (n < 0) return is_would_block() ? 0 : -1;
  return n;
}

// The only place where datagrams leave for the socket, past the emulator.
long carrier_send(const kestu_udp* endpoint, const kestu_addr* to, const void* bytes, size_t length) {
  kestu_emulator* emulator = endpoint->emulator;
  if (emulator == nullptr) return system_send(endpoint, to, bytes, length);
  int64_t delay = 0;
  // A datagram the emulator drops still reports its full length as sent, so the caller sees the
  // loss only as a network loss.
  if (!kestu_emulator_fate(emulator, &delay)) return long(length);
  // A delay of zero or less sends at once. A positive delay queues a copy due at now + delay,
  // where now is the time of the last pump or set_impairment.
  if (delay <= 0) return system_send(endpoint, to, bytes, length);
  kestu_emulator_put(&emulator->outbound, emulator->now + delay, to, bytes, length);
  return long(length);
}

// The only place where datagrams arrive from the socket, past the emulator.
long carrier_recv(plat_socket s, kestu_emulator* emulator, kestu_addr* from, void* buffer, size_t capacity) {
  // The socket fills in only the socket address, so the session is cleared here for datagrams read
  // straight from it.
  from->session = 0;
  if (emulator == nullptr) return system_recv(s, from, buffer, capacity);
  kestu_emulator_queue& q = emulator->inbound;
  // With an emulator the socket is never read here. Only datagrams that a pump queued and whose
  // due time has come are given, so nothing arrives without pumping.
  int i = kestu_emulator_next_due(&q, emulator->now);
  if (i < 0) return 0;
  // A queued datagram longer than the buffer is cut to capacity, and its slot is freed all the
  // same.
  size_t n = q.length[i] < capacity ? q.length[i] : capacity;
  if (n > 0) memcpy(buffer, q.data[i], n);
  *from = q.peer[i];
  q.in_use[i] = 0;
  return long(n);
}

// Sends the outbound datagrams due at or before the time, earliest first.
void release_outbound(kestu_udp* endpoint, int64_t until) {
  kestu_emulator* e = endpoint->emulator;
  for (;;) {
    // Each pass takes the earliest slot due by until, so passing INT64_MAX empties the whole
    // queue.
    int i = kestu_emulator_next_due(&e->outbound, until);
    if (i < 0) break;
    // The send's result is not looked at, and the slot is freed either way.
    system_send(endpoint, &e->outbound.peer[i], e->outbound.data[i], e->outbound.length[i]);
    e->outbound.in_use[i] = 0;
  }
}

// Opens one sealed datagram into the buffer and sends at once any reply that
// opening produced (a handshake answer) to its sender. The plaintext length,
// 0 when it yields none.
size_t open_datagram(kestu_udp* endpoint, kestu_addr* from, const uint8_t* datagram, size_t length, void* buffer,
                     size_t capacity) {
  uint8_t reply[KESTU_SECURE_MAX_DATAGRAM];
  size_t reply_length = 0;
  size_t plain = kestu_secure_open(endpoint, from, datagram, length, static_cast<uint8_t*>(buffer), capacity, reply,
                                   &reply_length);
  if (reply_length > 0) {
    kestu_addr back = *from;
    // The reply goes through carrier_send, so the emulator drops or delays it like any other send.
    carrier_send(endpoint, &back, reply, reply_length);
  }
  return plain;
}

// The poll array beyond the fixed one is kept and grown, never allocated per call.
struct PollScratch {
  // The buffer is grown by realloc in kestu_udp_poll and freed by the destructor when its thread's
  // thread_local ends.
  plat_pollfd* entries = nullptr;
  size_t capacity = 0;
  ~PollScratch() { free(entries); }
};

}  // namespace

namespace {

// The endpoint reset and its socket opened and bound to the address, or to
// every address at the port when there is none; on failure the socket is -1.
int open_bound(kestu_udp* endpoint, const plat_sockaddr6* at, uint16_t port) {
  // The emulator and secure pointers are overwritten, not freed, so an endpoint should hold
  // neither when it is opened.
  start_socket_library();
  endpoint->emulator = nullptr;
  endpoint->secure_client = nullptr;
  endpoint->secure_server = nullptr;
  endpoint->batch = nullptr;
  endpoint->socket = plat_socket_udp6();
  if (endpoint->socket == PLAT_INVALID_SOCKET) return 0;
  // Dual stack is set before the bind, so the one IPv6 socket also serves IPv4 peers as mapped
  // addresses. Any step that fails closes the socket and marks it invalid.
  if (!plat_socket_set_dual_stack(endpoint->socket) ||
      !(at != nullptr ? plat_socket_bind(endpoint->socket, at) : plat_socket_bind_any(endpoint->socket, port)) ||
      !plat_socket_set_nonblocking(endpoint->socket)) {
    plat_socket_close(endpoint->socket);
    endpoint->socket = PLAT_INVALID_SOCKET;
    return 0;
  }
  return 1;
}

}  // namespace

// With port 0 the system picks the port, and kestu_udp_port reads the choice back.
int kestu_udp_open(kestu_udp* endpoint, uint16_t port) { return open_bound(endpoint, nullptr, port); }

int kestu_udp_open_at(kestu_udp* endpoint, const kestu_addr* at) {
  // The port travels inside the address, so the separate port argument is 0 and unused.
  return open_bound(endpoint, &at->socket_address, 0);
}

// Both arguments are ignored.
int kestu_udp_open_shared(kestu_udp*, uint16_t) { return 0; }

void kestu_udp_close(kestu_udp* endpoint) {
  // What the emulator still holds leaves now rather than never: the last
  // thing sent before closing is often a goodbye the peer should not have to
  // time out.
  if (endpoint->emulator != nullptr && endpoint->socket != PLAT_INVALID_SOCKET) {
    release_outbound(endpoint, INT64_MAX);
  }
  // Out of the batch before the socket's number can be another's.
  if (endpoint->batch != nullptr) kestu_udp_batch_remove(endpoint->batch, endpoint);
  if (endpoint->socket != PLAT_INVALID_SOCKET) plat_socket_close(endpoint->socket);
  endpoint->socket = PLAT_INVALID_SOCKET;
  // Freeing the emulator frees its queues, so anything still held inbound is lost.
  free(endpoint->emulator);
  endpoint->emulator = nullptr;
  kestu_secure_client_free(endpoint->secure_client);
  endpoint->secure_client = nullptr;
  endpoint->secure_server = nullptr;
}

long kestu_udp_send(kestu_udp* endpoint, const kestu_addr* to, const void* bytes, size_t length) {
  // A plain endpoint sends the bytes as given, through the emulator if there is one.
  if (!kestu_udp_is_secure(endpoint)) return carrier_send(endpoint, to, bytes, length);
  // An oversized packet can never be sealed; saying it was sent would hide the loss.
  if (length > KESTU_SECURE_MAX_PACKET) return -1;
  uint8_t sealed[KESTU_SECURE_MAX_DATAGRAM];
  // A seal that gives 0 has nothing to send yet, and the plaintext length is still returned below.
  size_t n = kestu_secure_seal(endpoint, to, bytes, length, sealed);
  if (n > 0) {
    long sent = carrier_send(endpoint, to, sealed, n);
    // A carrier failure passes back unchanged. Success reports the plaintext length, not the
    // sealed one, so callers can compare it with the length they asked to send.
    if (sent <= 0) return sent;
  }
  return long(length);
}

long kestu_udp_recv(kestu_udp* endpoint, kestu_addr* from, void* buffer, size_t capacity) {
  // A plain endpoint reads one datagram straight into the caller's buffer.
  if (!kestu_udp_is_secure(endpoint)) return carrier_recv(endpoint->socket, endpoint->emulator, from, buffer, capacity);
  uint8_t datagram[KESTU_UDP_RECV_BUFFER];
  // The bound counts datagrams that yield no plaintext; the first that does is returned at once.
  for (int i = 0; i < KESTU_UDP_RECV_BURST; ++i) {
    // Each datagram lands in the local buffer first. A read that finds nothing (0) or fails (-1)
    // ends the loop and returns that result.
    long n = carrier_recv(endpoint->socket, endpoint->emulator, from, datagram, sizeof(datagram));
    if (n <= 0) return n;
    size_t plain = open_datagram(endpoint, from, datagram, size_t(n), buffer, capacity);
    // A datagram that opens to nothing, such as a handshake step, only uses up one of the
    // KESTU_UDP_RECV_BURST tries.
    if (plain > 0) return long(plain);
  }
  // After 256 such datagrams 0 is returned, as if nothing were waiting, though more may remain in
  // the socket.
  return 0;
}

int kestu_udp_recv_burst(kestu_udp* endpoint, kestu_udp_burst* burst, int most) {
  burst->count = 0;
  burst->opened = 0;
  // most is clamped: 0 becomes 1, and 100000 becomes KESTU_UDP_BURST.
  most = most < 1 ? 1 : most > KESTU_UDP_BURST ? KESTU_UDP_BURST : most;
  // With an emulator the burst fills from the inbound queue's due datagrams instead of the socket,
  // so a pump must have run first.
  if (endpoint->emulator != nullptr) {
    while (burst->count < most) {
      int i = burst->count;
      long n =
          carrier_recv(endpoint->socket, endpoint->emulator, &burst->from[i], burst->data[i], KESTU_UDP_RECV_BUFFER);
      if (n <= 0) break;
      // The length fits in uint16_t because no read exceeds KESTU_UDP_RECV_BUFFER (2048).
      burst->length[i] = uint16_t(n);
      burst->count++;
    }
    return burst->count;
  }
  if (most == 1) {
    // The plain receive: the system copies no message headers for a single datagram.
    long n =
        plat_socket_recvfrom(endpoint->socket, burst->data[0], KESTU_UDP_RECV_BUFFER, &burst->from[0].socket_address);
    if (n < 0) return is_would_block() ? 0 : -1;
    burst->from[0].session = 0;
    burst->length[0] = uint16_t(n);
    burst->count = 1;
    return 1;
  }
  plat_datagram places[KESTU_UDP_BURST];
  // Each place points into the burst's own buffers, so the system writes the datagrams straight
  // into them.
  for (int i = 0; i < most; ++i) places[i] = plat_datagram{burst->data[i], KESTU_UDP_RECV_BUFFER, 0, {}};
  long n = plat_socket_recvfrom_many(endpoint->socket, places, size_t(most));
  // Would-block gives 0, just as a single receive does, and any other error gives -1.
  if (n < 0) return is_would_block() ? 0 : -1;
  for (long i = 0; i < n; ++i) {
    burst->from[i].socket_address = places[i].from;
    burst->from[i].session = 0;
    burst->length[i] = uint16_t(places[i].length);
  }
  burst->count = int(n);
  return burst->count;
}

long kestu_udp_burst_next(kestu_udp* endpoint, kestu_udp_burst* burst, kestu_addr* from, void* buffer,
                          size_t capacity) {
  // Once every datagram has been taken, -1 marks the end; 0 stays free for a datagram that opens
  // to nothing.
  if (burst->opened >= burst->count) return -1;
  int i = burst->opened++;
  *from = burst->from[i];
  size_t length = burst->length[i];
  if (!kestu_udp_is_secure(endpoint)) {
    // A plain datagram longer than capacity is cut to fit.
    size_t n = length < capacity ? length : capacity;
    if (n > 0) memcpy(buffer, burst->data[i], n);
    return long(n);
  }
  return long(open_datagram(endpoint, from, burst->data[i], length, buffer, capacity));
}

int kestu_udp_poll(kestu_udp* const* endpoints, int count, int timeout_ms, int* flags) {
  if (count < 1) return -1;
  // Up to 64 endpoints use the stack array. More use a per-thread buffer that grows to the largest
  // count seen, so steady polling allocates nothing.
  constexpr int kFixed = 64;
  plat_pollfd fixed[kFixed];
  plat_pollfd* entries = fixed;
  if (count > kFixed) {
    static thread_local PollScratch scratch;
    if (scratch.capacity < size_t(count)) {
      auto* grown = static_cast<plat_pollfd*>(realloc(scratch.entries, sizeof(plat_pollfd) * size_t(count)));
      // If realloc fails, the old buffer and its capacity are kept, and -1 is returned with flags
      // unwritten.
      if (grown == nullptr) return -1;
      scratch.entries = grown;
      scratch.capacity = size_t(count);
    }
    entries = scratch.entries;
  }
  // Only readability is asked for; error conditions are reported by the system without being
  // asked.
  for (int i = 0; i < count; ++i) entries[i] = plat_pollfd{endpoints[i]->socket, PLAT_POLL_READ, 0};
  int n = plat_socket_poll(entries, size_t(count), timeout_ms);
  if (n <= 0) {
    // On a time-out or a failure every flag is cleared, and the poll's own result is returned.
    for (int i = 0; i < count; ++i) flags[i] = 0;
    return n;
  }
  // Error, hang-up and invalid-socket conditions count as ready, so a broken socket shows in the
  // flags instead of looking idle.
  const short any = PLAT_POLL_READ | PLAT_POLL_ERROR | PLAT_POLL_HANGUP | PLAT_POLL_INVALID;
  int flagged = 0;
  for (int i = 0; i < count; ++i) {
    flags[i] = (entries[i].revents & any) != 0 ? 1 : 0;
    flagged += flags[i];
  }
  // The count of flagged sockets is returned, not the poll's own n.
  return flagged;
}

int kestu_udp_send_blocked() {
  plat_socket_error e = plat_socket_last_error();
  // The last error is read, so this must be called straight after the failed send, before any
  // other socket call. A lack of buffers counts as full, as would-block does.
  return e == PLAT_SOCKET_WOULD_BLOCK || e == PLAT_SOCKET_NO_BUFFER ? 1 : 0;
}

int kestu_udp_wait_writable(kestu_udp* endpoint, int timeout_ms) {
  plat_pollfd entry{endpoint->socket, PLAT_POLL_WRITE, 0};
  // A time-out and a failed poll both give 0.
  if (plat_socket_poll(&entry, 1, timeout_ms) <= 0) return 0;
  return (entry.revents & PLAT_POLL_WRITE) != 0 ? 1 : 0;
}

uint16_t kestu_udp_port(const kestu_udp* endpoint) {
  // A closed endpoint has no port, and 0 is returned without asking the system.
  if (endpoint->socket == PLAT_INVALID_SOCKET) return 0;
  return plat_socket_local_port(endpoint->socket);
}

void kestu_udp_pump(kestu_udp* endpoint, int64_t now_ms) {
  // A plain pump reads the socket up to the full burst bound.
  kestu_udp_pump_reads(endpoint, now_ms, KESTU_UDP_RECV_BURST);
}

void kestu_udp_pump_reads(kestu_udp* endpoint, int64_t now_ms, int socket_reads) {
  kestu_emulator* e = endpoint->emulator;
  // Without an emulator the pump does nothing, and the receives read the socket themselves.
  if (e == nullptr) return;
  // now is set first, so sends made after this pump are due relative to its time, and so is the
  // release just below.
  e->now = now_ms;
  release_outbound(endpoint, now_ms);
  uint8_t datagram[KESTU_UDP_RECV_BUFFER];
  // A socket_reads value above KESTU_UDP_RECV_BURST is cut to it. Zero or less reads nothing, but
  // due outbound datagrams are still released.
  const int reads = socket_reads < KESTU_UDP_RECV_BURST ? socket_reads : KESTU_UDP_RECV_BURST;
  for (int k = 0; k < reads; ++k) {
    kestu_addr from{};
    long n = system_recv(endpoint->socket, &from, datagram, sizeof(datagram));
    if (n <= 0) break;
    int64_t delay = 0;
    // A dropped datagram still counts as one of the reads.
    if (!kestu_emulator_fate(e, &delay)) continue;
    from.session = 0;
    // Inbound datagrams are always queued, also without delay.
    kestu_emulator_put(&e->inbound, delay < 0 ? now_ms : now_ms + delay, &from, datagram, size_t(n));
  }
}

void kestu_udp_set_impairment(kestu_udp* endpoint, const kestu_impairment* parameters, int64_t now_ms) {
  if (parameters == nullptr) {
    free(endpoint->emulator);
    endpoint->emulator = nullptr;
    return;
  }
  if (endpoint->emulator == nullptr) {
    // calloc zeroes every in_use flag, so a new emulator starts with each queue slot free.
    endpoint->emulator = static_cast<kestu_emulator*>(calloc(1, sizeof(kestu_emulator)));
    if (endpoint->emulator == nullptr) {
      // If allocation fails the endpoint keeps running without impairment, and this message is the
      // only sign.
      fputs("kestu: no memory for the network impairment emulator; impairment stays off\n", stderr);
      return;
    }
  }
  // An emulator that already exists keeps both its queues; only the parameters, the time and the
  // seed change.
  endpoint->emulator->parameters = *parameters;
  endpoint->emulator->now = now_ms;
  kestu_emulator_seed(endpoint->emulator, parameters->seed);
}

int64_t kestu_udp_next_due(const kestu_udp* endpoint) {
  const kestu_emulator* e = endpoint->emulator;
  // With no emulator nothing is held, so there is no due time to wait for.
  if (e == nullptr) return INT64_MAX;
  int64_t out = kestu_emulator_earliest(&e->outbound);
  int64_t in = kestu_emulator_earliest(&e->inbound);
  // The earlier of the two queues' due times is returned.
  return out < in ? out : in;
}

// The set the system keeps, behind the endpoints' own names.
struct kestu_udp_readiness {
  plat_readiness* system;
};

kestu_udp_readiness* kestu_udp_readiness_create() {
  plat_readiness* system = plat_readiness_create();
  if (system == nullptr) return nullptr;
  // If the wrapper cannot be allocated, the system set is destroyed so that nothing is left
  // behind.
  auto* set = new (std::nothrow) kestu_udp_readiness{system};
  if (set == nullptr) plat_readiness_destroy(system);
  return set;
}

void kestu_udp_readiness_destroy(kestu_udp_readiness* set) {
  if (set == nullptr) return;
  plat_readiness_destroy(set->system);
  delete set;
}

int kestu_udp_readiness_add(kestu_udp_readiness* set, kestu_udp* endpoint, uint64_t key) {
  // A closed endpoint has no socket to watch, and the system is not asked.
  if (endpoint->socket == PLAT_INVALID_SOCKET) return 0;
  return plat_readiness_add(set->system, endpoint->socket, key) ? 1 : 0;
}

int kestu_udp_readiness_rekey(kestu_udp_readiness* set, kestu_udp* endpoint, uint64_t key) {
  if (endpoint->socket == PLAT_INVALID_SOCKET) return 0;
  return plat_readiness_rekey(set->system, endpoint->socket, key) ? 1 : 0;
}

void kestu_udp_readiness_remove(kestu_udp_readiness* set, kestu_udp* endpoint) {
  // A closed endpoint's socket is already gone, so removing it after close does nothing; remove it
  // first.
  if (endpoint->socket != PLAT_INVALID_SOCKET) plat_readiness_remove(set->system, endpoint->socket);
}

int kestu_udp_readiness_wait(kestu_udp_readiness* set, uint64_t* keys, int capacity, int timeout_ms) {
  return plat_readiness_wait(set->system, keys, capacity, timeout_ms);
}

// The datagram set behind the endpoints' names, and the datagrams the last
// wait took, given out one by one.
struct kestu_udp_batch {
  plat_datagrams* system;
  // taken holds what the last wait took. count says how many entries are valid, and given how many
  // kestu_udp_batch_next has handed out.
  plat_received taken[KESTU_UDP_BATCH_MOST];
  int count;
  int given;
};

namespace {

// This gives system_send, which is defined above the struct, a way to reach the platform set.
plat_datagrams* batch_system(kestu_udp_batch* batch) { return batch->system; }

// The environment's choice of backend: io_uring unless it says readiness.
bool readiness_chosen() {
  // When the variable is unset or holds any other value, the default backend is kept.
  const char* chosen = getenv("KESTU_DATAGRAM_IO");
  return chosen != nullptr && strcmp(chosen, "readiness") == 0;
}

}  // namespace

kestu_udp_batch* kestu_udp_batch_create() {
  plat_datagrams_options options;
  options.buffers = KESTU_UDP_BATCH_MOST;
  options.readiness = readiness_chosen();
  plat_datagrams* system = plat_datagrams_create(options);
  if (system == nullptr) return nullptr;
  // The empty braces zero count and given, so kestu_udp_batch_next gives nothing before the first
  // wait.
  auto* batch = new (std::nothrow) kestu_udp_batch{};
  if (batch == nullptr) {
    plat_datagrams_destroy(system);
    return nullptr;
  }
  batch->system = system;
  return batch;
}

void kestu_udp_batch_destroy(kestu_udp_batch* batch) {
  if (batch == nullptr) return;
  plat_datagrams_destroy(batch->system);
  delete batch;
}

const char* kestu_udp_batch_backend(const kestu_udp_batch* batch) {
  return plat_datagrams_backend_name(plat_datagrams_backend_of(batch->system));
}

int kestu_udp_batch_add(kestu_udp_batch* batch, kestu_udp* endpoint, uint64_t key) {
  // An endpoint belongs to one batch at most; a second add fails and leaves the first membership
  // as it is.
  if (endpoint->socket == PLAT_INVALID_SOCKET || endpoint->batch != nullptr) return 0;
  if (!plat_datagrams_add(batch->system, endpoint->socket, key)) return 0;
  endpoint->batch = batch;
  return 1;
}

int kestu_udp_batch_rekey(kestu_udp_batch* batch, kestu_udp* endpoint, uint64_t key) {
  // Only a member of this very batch can be rekeyed.
  if (endpoint->batch != batch) return 0;
  return plat_datagrams_rekey(batch->system, endpoint->socket, key) ? 1 : 0;
}

void kestu_udp_batch_remove(kestu_udp_batch* batch, kestu_udp* endpoint) {
  // An endpoint in another batch, or in none, is left alone.
  if (endpoint->batch != batch) return;
  plat_datagrams_remove(batch->system, endpoint->socket);
  endpoint->batch = nullptr;
}

int kestu_udp_batch_wait(kestu_udp_batch* batch, int timeout_ms) {
  // Both counters are reset before the wait, so a failed wait (-1) leaves nothing to give instead
  // of the previous wait's datagrams.
  batch->given = 0;
  batch->count = 0;
  int n = plat_datagrams_wait(batch->system, batch->taken, KESTU_UDP_BATCH_MOST, timeout_ms);
  if (n > 0) batch->count = n;
  return n;
}

int kestu_udp_batch_next(kestu_udp_batch* batch, uint64_t* key, kestu_addr* from, const uint8_t** bytes,
                         size_t* length) {
  if (batch->given >= batch->count) return 0;
  // given moves past the datagram before it is returned, so each datagram is handed out once. The
  // bytes point into the batch's own storage.
  const plat_received& r = batch->taken[batch->given++];
  *key = r.key;
  from->socket_address = r.from;
  from->session = 0;
  *bytes = r.data;
  *length = r.length;
  return 1;
}

int kestu_udp_batch_key_ahead(const kestu_udp_batch* batch, int ahead, uint64_t* key) {
  // With 5 datagrams taken and 2 given, ahead 0 to 2 are valid, while ahead 3 gives 0.
  if (ahead < 0 || ahead >= batch->count - batch->given) return 0;
  *key = batch->taken[batch->given + ahead].key;
  return 1;
}

void kestu_udp_prefetch(const kestu_udp* endpoint) {
  // Only an endpoint with a secure client fetches anything.
  if (endpoint->secure_client != nullptr) kestu_secure_client_prefetch(endpoint->secure_client);
}

uint64_t kestu_udp_batch_lost(const kestu_udp_batch* batch) { return plat_datagrams_counts_of(batch->system).lost; }

uint64_t kestu_udp_batch_failed_sends(const kestu_udp_batch* batch) {
  return plat_datagrams_counts_of(batch->system).failed_sends;
}

long kestu_udp_take(kestu_udp* endpoint, int64_t now_ms, kestu_addr* from, const uint8_t* datagram, size_t length,
                    void* buffer, size_t capacity) {
  // The socket address comes from the batch, so the session is cleared as a socket read clears it.
  from->session = 0;
  kestu_emulator* e = endpoint->emulator;
  if (e != nullptr) {
    int64_t delay = 0;
    // A datagram the emulator drops is gone silently, giving 0 like a queued one.
    if (!kestu_emulator_fate(e, &delay)) return 0;
    // Inbound datagrams are always queued, also without delay.
    kestu_emulator_put(&e->inbound, delay < 0 ? now_ms : now_ms + delay, from, datagram, length);
    // The datagram is handed out later, by a receive or a burst once its due time passes.
    return 0;
  }
  if (!kestu_udp_is_secure(endpoint)) {
    // A plain datagram longer than capacity is cut to fit, as in the other receives.
    size_t n = length < capacity ? length : capacity;
    if (n > 0) memcpy(buffer, datagram, n);
    return long(n);
  }
  return long(open_datagram(endpoint, from, datagram, length, buffer, capacity));
}

int kestu_addr_resolve(kestu_addr* out, const char* text, uint16_t port) {
  // Zeroing leaves bytes 0 to 9 at zero, which the IPv4-mapped form needs.
  memset(out, 0, sizeof(*out));
  out->socket_address.family = PLAT_AF_INET6;
  out->socket_address.port_be = port_to_network(port);
  out->session = 0;
  // A null text leaves the all-zero address with the port set, and gives 0.
  if (text == nullptr) return 0;
  uint8_t* a = out->socket_address.addr;
  uint8_t v4[4];
  if (plat_ipv4_from_text(text, v4)) {
    a[10] = 0xFF;
    a[11] = 0xFF;
    memcpy(a + 12, v4, 4);
    return 1;
  }
  // An IPv6 literal is tried before any name lookup, so a literal never waits on a lookup.
  if (plat_ipv6_from_text(text, a)) return 1;
  start_socket_library();
  uint8_t found[16];
  // The lookup reports family 6 or 4; any other value means the name was not found.
  int family = plat_name_lookup(text, found);
  if (family == 6) {
    memcpy(a, found, 16);
    return 1;
  }
  if (family == 4) {
    a[10] = 0xFF;
    a[11] = 0xFF;
    memcpy(a + 12, found, 4);
    return 1;
  }
  // On failure, out keeps the zero address and the port already set.
  return 0;
}

int kestu_addr_equal(const kestu_addr* a, const kestu_addr* b) {
  // The family is not compared, because every address built here is IPv6.
  return a->session == b->session && a->socket_address.port_be == b->socket_address.port_be &&
                 memcmp(a->socket_address.addr, b->socket_address.addr, 16) == 0
             ? 1
             : 0;
}

namespace {

// The first `native` bytes of a native IPv6 address, all 16 of a mapped IPv4
// one: a mapped address keeps its prefix, so it never equals a prefix of ::1.
void keep_prefix(const uint8_t address[16], size_t native, uint8_t out[16]) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // An address whose first 12 bytes are the mapped prefix keeps all 16. With native 8, the address
  // 2001:db8:1:2::5 keeps 2001:db8:1:2, and the rest is zeroed.
  const size_t kept = memcmp(address, kMapped, sizeof kMapped) == 0 ? 16 : native;
  memcpy(out, address, kept);
  memset(out + kept, 0, 16 - kept);
}

}  // namespace

// Eight bytes are the /64 network.
void kestu_addr_source(const uint8_t address[16], uint8_t source[16]) { keep_prefix(address, 8, source); }

// Six bytes are the /48 network.
void kestu_addr_site(const uint8_t address[16], uint8_t site[16]) { keep_prefix(address, 6, site); }

char* kestu_addr_format(const kestu_addr* address, char* buffer, size_t capacity) {
  // With no room at all, nothing is written, not even a terminator.
  if (capacity == 0) return buffer;
  char text[64];
  // A failed conversion leaves an empty address, so the text reads "[]:5019".
  if (!plat_ipv6_to_text(address->socket_address.addr, text, sizeof(text))) text[0] = 0;
  unsigned port = port_from_network(address->socket_address.port_be);
  // snprintf cuts the text to capacity and always ends it with a terminator.
  snprintf(buffer, capacity, "[%s]:%u", text, port);
  return buffer;
}
