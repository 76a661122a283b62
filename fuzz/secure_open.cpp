// Opens arbitrary datagrams on both sides of the secure transport: a server
// with a known key and a client with an established session. The server
// starts each input from the same full table of 16,384 sessions, shared by
// 2,002 sources (the established client's, one of 6,000 and 2,000 of five or
// six, one in eight of those half-open), made over 3 s of a clock of the
// harness's own: moving that clock on, an input meets live and idle slots and
// the sharing of a full table between sources.
//
// An input is a series of records:
//   u8  bit 0: to the server (else to the client); the rest: the plaintext
//       capacity (127: 2048), small ones reaching the too-small path
//   u8  the clock moves on this many tenths of a second first
//   u16 source, big-endian: 0 the established client's 127.0.0.1; below
//       0x8000 the IPv4 address 10.H.L.1, where the table's sources are 1 (the
//       largest) to 2001; from 0x8000 on a host of the IPv6 /64 2001:db8:0:N::,
//       N the low 15 bits
//   u8  the port is 40000 plus this
//   u16 length of the datagram, little-endian (past the end: the rest)
//   the datagram
// A client datagram always comes from the server's address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/foundation/encoding.h"
#include "net/clock.h"
#include "net/kestu_net.h"
#include "net/secure_admission.h"
#include "net/secure_internal.h"

namespace {

uint64_t g_clock_ns = 1000000000000;
uint64_t DrivenClock(void*) { return g_clock_ns; }

constexpr uint32_t kLargest = 6000;
constexpr uint32_t kSmallSources = 2000;

kestu_addr Source(uint16_t source, uint8_t port) {
  char text[64];
  if (source == 0) {
    snprintf(text, sizeof text, "127.0.0.1");
  } else if (source < 0x8000) {
    snprintf(text, sizeof text, "10.%u.%u.1", unsigned(source >> 8), unsigned(source & 255));
  } else {
    snprintf(text, sizeof text, "2001:db8:0:%x::%x", unsigned(source & 0x7FFF), unsigned(port) + 1);
  }
  kestu_addr a{};
  kestu_addr_resolve(&a, text, uint16_t(40000 + port));
  return a;
}

struct Sides {
  kestu_secure_server* server = nullptr;
  kestu_udp server_ep, client_ep;
  kestu_addr server_addr{}, client_addr{};
  // The full table each input starts from.
  kestu_secure_server start{};
  std::vector<kestu_secure_session> start_slots;
  kestu_secure_admission* start_admission = nullptr;  // owned
  uint32_t start_held = 0;
  uint64_t start_clock_ns = 0;

  Sides() {
    kestu_net_set_time_source(&DrivenClock, nullptr);
    uint8_t priv[KESTU_KEY_SIZE];
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) priv[i] = uint8_t(i + 1);
    server = kestu_secure_server_create(priv);
    kestu_udp_secure_server(&server_ep, server);
    uint8_t pub[KESTU_KEY_SIZE];
    kestu_secure_server_public_key(server, pub);
    kestu_udp_secure_client(&client_ep, pub);
    kestu_addr_resolve(&server_addr, "127.0.0.1", 5019);
    kestu_addr_resolve(&client_addr, "127.0.0.1", 40000);
    uint8_t d[KESTU_SECURE_MAX_DATAGRAM], reply[KESTU_SECURE_MAX_DATAGRAM], plain[2048];
    const uint8_t query[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};
    size_t n = kestu_secure_seal(&client_ep, &server_addr, query, sizeof(query), d);
    size_t reply_length = 0;
    kestu_addr from = client_addr;
    kestu_secure_open(&server_ep, &from, d, n, plain, sizeof(plain), reply, &reply_length);
    memcpy(d, reply, reply_length);
    from = server_addr;
    kestu_secure_open(&client_ep, &from, d, reply_length, plain, sizeof(plain), reply, &reply_length);
    Fill(pub);
  }

  // The other 16,383 slots, each session from its own port: one KSTI with a
  // fixed ephemeral key costs the harness one Diffie-Hellman a session.
  void Fill(const uint8_t pub[KESTU_KEY_SIZE]) {
    uint8_t ephemeral[KESTU_KEY_SIZE];
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) ephemeral[i] = uint8_t(0x21 + i);
    kestu_noise initiated;
    kestu_noise_init(&initiated, kestu_secure_prologue, sizeof(kestu_secure_prologue), pub);
    uint8_t ksti[KESTU_SECURE_KSTI_SIZE] = {};
    uint8_t* cursor = ksti;
    memcpy(cursor, "KSTI", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
    cursor += 4;
    kestu_put_u32(&cursor, 1);
    kestu_noise_write1(&initiated, ephemeral, pub, nullptr, 0, cursor);
    const uint8_t packet[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};
    for (uint32_t i = 1; i < KESTU_SECURE_SESSION_SLOTS; ++i) {
      if (i % 4096 == 0) g_clock_ns += 1000000000;
      const uint32_t source = i <= kLargest ? 1 : 2 + i % kSmallSources;
      kestu_addr from{};
      char text[32];
      snprintf(text, sizeof text, "10.%u.%u.1", source >> 8, source & 255);
      kestu_addr_resolve(&from, text, uint16_t(1024 + i / kSmallSources + (i <= kLargest ? i : 0)));
      uint8_t plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
      size_t reply_length = 0;
      kestu_addr sender = from;
      // Filled past the handshake budget, which inputs then meet from full buckets.
      memset(server->admission->handshake_budget, 0, sizeof server->admission->handshake_budget);
      kestu_secure_open(&server_ep, &sender, ksti, sizeof ksti, plain, sizeof plain, reply, &reply_length);
      if (reply_length != KESTU_SECURE_KSTR_SIZE || (i > kLargest && i % 8 == 0)) continue;
      kestu_noise noise = initiated;
      uint8_t payload[8], send_key[KESTU_KEY_SIZE], receive_key[KESTU_KEY_SIZE];
      if (!kestu_noise_read2(&noise, ephemeral, reply + 4, 56, payload, send_key, receive_key)) continue;
      const uint8_t* pc = payload;
      uint8_t d[KESTU_SECURE_MAX_DATAGRAM];
      size_t n = kestu_secure_seal_data(send_key, kestu_get_u64(&pc), 0, packet, sizeof packet, d);
      sender = from;
      kestu_secure_open(&server_ep, &sender, d, n, plain, sizeof plain, reply, &reply_length);
    }
    start = *server;
    start_slots.assign(server->slots, server->slots + KESTU_SECURE_SESSION_SLOTS);
    start_admission = new kestu_secure_admission(*server->admission);
    start_held = kestu_secure_held(server);
    start_clock_ns = g_clock_ns;
  }

  // Only a handshake answered or a slot gone idle changes the table (nobody
  // else holds a session's keys), so most inputs leave nothing to undo.
  void Restart() {
    g_clock_ns = start_clock_ns;
    // A refused or failed handshake may have taken from a bucket alone.
    memcpy(server->admission->handshake_budget, start_admission->handshake_budget,
           sizeof start_admission->handshake_budget);
    if (server->handshakes == start.handshakes && kestu_secure_held(server) == start_held) return;
    kestu_secure_admission* admission = server->admission;
    *server = start;
    server->admission = admission;
    memcpy(server->slots, start_slots.data(), start_slots.size() * sizeof(kestu_secure_session));
    *server->admission = *start_admission;
  }
};

Sides* g_sides = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_sides = new Sides;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sides& sides = *g_sides;
  sides.Restart();
  while (size >= 7) {
    const bool to_server = (data[0] & 1) != 0;
    size_t capacity = data[0] >> 1;
    if (capacity == 127) capacity = 2048;
    g_clock_ns += uint64_t(data[1]) * 100000000;
    const uint16_t source = uint16_t(data[2] << 8 | data[3]);
    const uint8_t port = data[4];
    size_t length = size_t(data[5] | data[6] << 8);
    data += 7;
    size -= 7;
    if (length > size) length = size;
    uint8_t plain[2048], reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t reply_length = 0;
    kestu_addr from = to_server ? Source(source, port) : sides.server_addr;
    kestu_udp* ep = to_server ? &sides.server_ep : &sides.client_ep;
    size_t n = kestu_secure_open(ep, &from, data, length, plain, capacity, reply, &reply_length);
    if (n > capacity || n > length || reply_length > KESTU_SECURE_MAX_DATAGRAM) __builtin_trap();
    if (kestu_secure_held(sides.server) > KESTU_SECURE_SESSION_SLOTS) __builtin_trap();
    data += length;
    size -= length;
  }
  return 0;
}
