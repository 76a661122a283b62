/*
 * Fetches a gateway's room list. One DIRECTORY query is built once and sent over a secure UDP
 * endpoint in up to three timed tries. If the endpoint opened but nothing usable came back, the
 * query is sealed again by a socketless secure client and carried over TCP to the same port. On
 * TCP it travels as frames of u16 port, u16 length and datagram. Both paths parse answers through
 * find_directory and add their count of unopened datagrams to one total.
 */
#include "net/directory.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/encoding.h"
#include "net/clock.h"
#include "net/keys.h"
#include "net/packet.h"
#include "net/messages.h"
#include "net/secure.h"
#include "net/udp.h"

namespace {

constexpr int kUdpTries = 3;
// The relay reads at most this many frames, handshake replies included, before giving up on an
// answer.
constexpr int kRelayFrames = 8;
constexpr size_t kRelayHeader = 4;
// A frame announcing more than this ends the exchange instead of overrunning the stack buffers
// sized by it.
constexpr size_t kRelayMaxDatagram = 2048;

// Every DIRECTORY in the packet parses into the same entries; the last one stands.
bool find_directory(const uint8_t* bytes, size_t length, bool first_only, kestu_directory_entry* out, int capacity,
                    int* count) {
  kestu_packet_reader reader;
  // Shorter input is refused before kestu_packet_open; a packet without a good DIRECTORY returns
  // false and leaves *count untouched.
  if (length < KESTU_PACKET_HEADER_SIZE || !kestu_packet_open(&reader, bytes, length)) return false;
  bool found = false;
  uint8_t type;
  const uint8_t* payload;
  size_t n;
  while (kestu_packet_next(&reader, &type, &payload, &n)) {
    if (type == KESTU_MSG_DIRECTORY) {
      int parsed = kestu_directory_parse(payload, n, out, capacity);
      if (parsed >= 0) {
        *count = parsed;
        found = true;
      }
    }
    // With first_only, only the packet's first message is looked at, whatever its type.
    if (first_only) break;
  }
  return found;
}

// Writes the lone directory query into buffer, which must hold exactly a packet header and a
// message header, and returns its length.
int query_size(uint8_t* buffer) {
  kestu_packet p;
  kestu_packet_begin(&p, buffer, KESTU_PACKET_HEADER_SIZE + KESTU_MESSAGE_HEADER_SIZE, 0);
  // The buffer is sized for exactly this one message, so the add cannot fail.
  (void)kestu_packet_add_directory_query(&p);
  return int(p.length);
}

// kCannotOpen makes kestu_gateway_list skip the relay as well; only kNoAnswer leads to it.
enum class UdpOutcome { kFound, kNoAnswer, kCannotOpen };

UdpOutcome udp_query(const kestu_addr& gateway, const uint8_t server_key[KESTU_KEY_SIZE], const uint8_t* query,
                     size_t query_length, int try_ms, kestu_directory_entry* out, int capacity, int* count,
                     uint64_t* unopened) {
  kestu_udp endpoint;
  if (!kestu_udp_open(&endpoint, 0)) return UdpOutcome::kCannotOpen;
  if (kestu_udp_secure_client(&endpoint, server_key) == nullptr) {
    kestu_udp_close(&endpoint);
    return UdpOutcome::kCannotOpen;
  }
  bool found = false;
  for (int attempt = 0; attempt < kUdpTries && !found; ++attempt) {
    // The first send carries the handshake initiation and holds the query;
    // later ones resend the initiation once 200 ms have passed.
    kestu_udp_send(&endpoint, &gateway, query, query_length);
    // Each try waits up to try_ms from its own send, so the UDP path takes at most three times
    // try_ms.
    int64_t deadline = kestu_net_clock_ms() + try_ms;
    for (;;) {
      int64_t left = deadline - kestu_net_clock_ms();
      if (left <= 0) break;
      int flag = 0;
      kestu_udp* list[1] = {&endpoint};
      // A poll that times out or fails ends this try early; the next try sends again.
      if (kestu_udp_poll(list, 1, int(left), &flag) <= 0) break;
      uint8_t plain[KESTU_UDP_RECV_BUFFER];
      kestu_addr from;
      long n = kestu_udp_recv(&endpoint, &from, plain, sizeof(plain));
      if (n < 0) break;
      if (n > 0 && find_directory(plain, size_t(n), false, out, capacity, count)) {
        found = true;
        break;
      }
    }
  }
  *unopened += kestu_secure_client_unopened(endpoint.secure_client);
  kestu_udp_close(&endpoint);
  return found ? UdpOutcome::kFound : UdpOutcome::kNoAnswer;
}

bool send_all(plat_socket s, const uint8_t* bytes, size_t length) {
  return plat_socket_send(s, bytes, length) == long(length);
}

// Reads until length bytes arrive; an interrupted call is retried, while a closed peer, a socket
// time-out or another error fails.
bool recv_exact(plat_socket s, uint8_t* buffer, size_t length) {
  size_t got = 0;
  while (got < length) {
    long n = plat_socket_recv(s, buffer + got, length - got);
    if (n < 0 && plat_socket_last_error() == PLAT_SOCKET_INTERRUPTED) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// The length must not exceed KESTU_SECURE_MAX_DATAGRAM, the size of the frame's data part and of
// the buffers callers pass here.
bool send_frame(plat_socket s, uint16_t port, const uint8_t* datagram, size_t length) {
  uint8_t frame[kRelayHeader + KESTU_SECURE_MAX_DATAGRAM];
  uint8_t* cursor = frame;
  kestu_put_u16(&cursor, port);
  kestu_put_u16(&cursor, uint16_t(length));
  memcpy(cursor, datagram, length);
  return send_all(s, frame, kRelayHeader + length);
}

bool relay_exchange(plat_socket s, kestu_udp* relay, const kestu_addr& gateway, uint16_t port, const uint8_t* query,
                    size_t query_length, kestu_directory_entry* out, int capacity, int* count) {
  uint8_t sealed[KESTU_SECURE_MAX_DATAGRAM];
  size_t sealed_length = kestu_secure_seal(relay, &gateway, query, query_length, sealed);
  if (sealed_length == 0 || !send_frame(s, port, sealed, sealed_length)) return false;
  for (int frame = 0; frame < kRelayFrames; ++frame) {
    uint8_t header[kRelayHeader];
    if (!recv_exact(s, header, kRelayHeader)) return false;
    // The frame's port field is skipped; only its length is used.
    const uint8_t* cursor = header + 2;
    size_t length = kestu_get_u16(&cursor);
    if (length > kRelayMaxDatagram) return false;
    uint8_t datagram[kRelayMaxDatagram];
    if (!recv_exact(s, datagram, length)) return false;
    uint8_t plain[kRelayMaxDatagram];
    uint8_t reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t reply_length = 0;
    // A relayed frame carries no sender, so the secure client is told it came from the gateway.
    kestu_addr from = gateway;
    size_t n = kestu_secure_open(relay, &from, datagram, length, plain, sizeof(plain), reply, &reply_length);
    // Handshake replies from the secure client go back to the gateway as frames before the next
    // read.
    if (reply_length > 0 && !send_frame(s, port, reply, reply_length)) return false;
    if (n > 0 && find_directory(plain, n, true, out, capacity, count)) return true;
  }
  return false;
}

bool relay_query(const kestu_addr& gateway, uint16_t port, const uint8_t server_key[KESTU_KEY_SIZE],
                 const uint8_t* query, size_t query_length, int timeout_ms, kestu_directory_entry* out, int capacity,
                 int* count, uint64_t* unopened) {
  plat_socket s = plat_socket_tcp6();
  if (s == PLAT_INVALID_SOCKET) return false;
  // A time-out of 0 would mean "wait for ever" to the socket.
  uint32_t wait_ms = timeout_ms < 1 ? 1u : uint32_t(timeout_ms);
  kestu_udp relay;  // no socket: it only holds the secure client
  bool found = false;
  // Each step runs only if the previous one succeeded; any failure leaves found false, and the
  // socket and relay are still closed below.
  if (plat_socket_set_dual_stack(s) && plat_socket_set_timeouts(s, wait_ms) &&
      plat_socket_connect(s, &gateway.socket_address) && kestu_udp_secure_client(&relay, server_key) != nullptr) {
    found = relay_exchange(s, &relay, gateway, port, query, query_length, out, capacity, count);
  }
  *unopened += kestu_secure_client_unopened(relay.secure_client);
  kestu_udp_close(&relay);
  plat_socket_close(s);
  return found;
}

}  // namespace

// n is one byte, so at most 255 entries, and the length check covers all n even when capacity
// keeps fewer. Example: n 2 needs 51 bytes; with capacity 1, only the first entry is filled and 1
// is returned.
int kestu_directory_parse(const uint8_t* payload, size_t length, kestu_directory_entry* out, int capacity) {
  if (length == 0) return -1;
  size_t n = payload[0];
  if (length < 1 + KESTU_DIRECTORY_ENTRY_SIZE * n) return -1;
  int count = capacity < 0 ? 0 : (int(n) < capacity ? int(n) : capacity);
  const uint8_t* cursor = payload + 1;
  for (int i = 0; i < count; ++i) {
    kestu_directory_entry& e = out[i];
    e.room_id = kestu_get_u32(&cursor);
    e.field16 = kestu_get_u16(&cursor);
    for (uint8_t& b : e.field8) b = kestu_get_u8(&cursor);
    memcpy(e.name, cursor, KESTU_DIRECTORY_NAME_BYTES);
    e.name[KESTU_DIRECTORY_NAME_BYTES] = 0;
    cursor += KESTU_DIRECTORY_NAME_BYTES;
  }
  return count;
}

int kestu_gateway_list(const char* host, uint16_t port, kestu_directory_entry* out, int capacity, int* count,
                       int timeout_ms, uint64_t* unopened) {
  *count = 0;
  // unopened is optional; a local stands in so both paths can always add to it.
  uint64_t ignored = 0;
  if (unopened == nullptr) unopened = &ignored;
  *unopened = 0;
  kestu_addr gateway;
  if (!kestu_addr_resolve(&gateway, host, port)) return 0;
  uint8_t server_key[KESTU_KEY_SIZE];
  kestu_server_key(host, port, server_key);
  uint8_t query[KESTU_PACKET_HEADER_SIZE + KESTU_MESSAGE_HEADER_SIZE];
  size_t query_length = size_t(query_size(query));
  // Example: 1000 ms gives 333 ms per UDP try, and 2 ms or less gives 1 ms; the relay later gets
  // the whole timeout_ms as its socket time-out.
  int try_ms = timeout_ms <= 2 ? 1 : timeout_ms / 3;
  UdpOutcome udp = udp_query(gateway, server_key, query, query_length, try_ms, out, capacity, count, unopened);
  if (udp == UdpOutcome::kFound) return 1;
  if (udp == UdpOutcome::kNoAnswer &&
      relay_query(gateway, port, server_key, query, query_length, timeout_ms, out, capacity, count, unopened)) {
    return 1;
  }
  *count = 0;
  return 0;
}

// True only when the connect fails with the refused error; a connection made, a time-out or an
// unresolvable host gives false.
bool kestu_gateway_port_refused(const char* host, uint16_t port, int timeout_ms) {
  kestu_addr gateway;
  if (!kestu_addr_resolve(&gateway, host, port)) return false;
  plat_socket s = plat_socket_tcp6();
  if (s == PLAT_INVALID_SOCKET) return false;
  const uint32_t wait_ms = timeout_ms < 1 ? 1u : uint32_t(timeout_ms);
  const bool refused = plat_socket_set_dual_stack(s) && plat_socket_set_timeouts(s, wait_ms) &&
                       !plat_socket_connect(s, &gateway.socket_address) &&
                       plat_socket_last_error() == PLAT_SOCKET_REFUSED;
  plat_socket_close(s);
  return refused;
}

// Example: unopened 1 gives "with 1 datagram that did not open" and 3 gives "datagrams"; snprintf
// cuts the text to size.
char* kestu_directory_unanswered(char* out, size_t size, const char* host, uint16_t port, uint64_t unopened) {
  if (unopened == 0) {
    std::snprintf(out, size, "gateway %s:%u did not answer the directory query", host, unsigned(port));
  } else {
    std::snprintf(out, size, "gateway %s:%u answered the directory query with %llu datagram%s that did not open", host,
                  unsigned(port), static_cast<unsigned long long>(unopened), unopened == 1 ? "" : "s");
  }
  return out;
}
