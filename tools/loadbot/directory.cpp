// The load bot's view of the gateway's rooms: a query on its own endpoint,
// answers taken as they come, and a copy published for the simulating thread.
// Also the load bot's clock.
#include <cstring>
#include <string>

#include "game/foundation/clock.h"
#include "net/keys.h"
#include "net/messages.h"
#include "net/packet.h"
#include "net/secure.h"
#include "platform/socket.h"
#include "tools/loadbot/loadbot.h"

namespace loadbot {

namespace {

ClockSource g_source = nullptr;
void* g_context = nullptr;

}  // namespace

int64_t now_ms() {
  if (g_source != nullptr) return g_source(g_context);
  return kestu_clock_ns() / 1000000;
}

void set_clock(ClockSource source, void* context) {
  g_source = source;
  g_context = context;
}

const char* directory_open(GatewayDirectory* d, const char* host, uint16_t port) {
  static thread_local std::string said;
  if (!kestu_udp_open(&d->udp, 0)) {
    said = std::string("cannot open a socket: ") + plat_socket_last_error_text();
    return said.c_str();
  }
  if (!kestu_addr_resolve(&d->gateway, host, port)) {
    said = std::string("cannot resolve ") + host;
    return said.c_str();
  }
  uint8_t key[32];
  kestu_server_key(host, port, key);
  if (kestu_udp_secure_client(&d->udp, key) == nullptr) return "out of memory";
  return nullptr;
}

void directory_close(GatewayDirectory* d) { kestu_udp_close(&d->udp); }

void directory_query(GatewayDirectory* d, int64_t now) {
  uint8_t buffer[64];
  kestu_packet packet;
  kestu_packet_begin(&packet, buffer, sizeof(buffer), 0);
  (void)kestu_packet_add_directory_query(&packet);  // the buffer holds the query with room to spare
  kestu_udp_send(&d->udp, &d->gateway, packet.buffer, packet.length);
  d->last_query = now;
}

namespace {

// The rooms one DIRECTORY message carries at most: its count byte and the
// entries that fit a packet's one message. A gateway with more rooms lists
// these and leaves the others out.
constexpr int kRoomsInOneMessage = int(
    (KESTU_PACKET_MAX_SIZE - KESTU_PACKET_HEADER_SIZE - KESTU_MESSAGE_HEADER_SIZE - 1) / KESTU_DIRECTORY_ENTRY_SIZE);
static_assert(kRoomsInOneMessage == 45, "the README and the test server's --help name 45 rooms");

// One answer's plaintext: a parse with rooms replaces the known ones.
void take_answer(GatewayDirectory* d, const uint8_t* plaintext, size_t n, int64_t now) {
  kestu_packet_reader reader;
  if (!kestu_packet_open(&reader, plaintext, n)) return;
  uint8_t type;
  const uint8_t* payload;
  size_t length;
  while (kestu_packet_next(&reader, &type, &payload, &length)) {
    if (type != KESTU_MSG_DIRECTORY) continue;
    Directory parsed{};
    parsed.count = kestu_directory_parse(payload, length, parsed.entries, kMaxDirectory);
    if (parsed.count < 1) continue;
    const int listed = payload[0];  // the parse has read it: the payload is not empty
    parsed.full = listed >= kRoomsInOneMessage || listed > parsed.count;
    d->known = parsed;
    d->last_answer = now;
    // A complete copy for the simulating thread, which takes it once per pass.
    std::lock_guard<std::mutex> hold(d->lock);
    d->published = parsed;
  }
}

}  // namespace

void directory_receive(GatewayDirectory* d, int64_t now) {
  uint8_t buffer[2048];
  for (int i = 0; i < 16; ++i) {
    kestu_addr from;
    long n = kestu_udp_recv(&d->udp, &from, buffer, sizeof(buffer));
    if (n <= 0) return;
    take_answer(d, buffer, size_t(n), now);
  }
}

void directory_take(GatewayDirectory* d, kestu_addr* from, const uint8_t* datagram, size_t length, int64_t now) {
  uint8_t buffer[2048];
  long n = kestu_udp_take(&d->udp, now, from, datagram, length, buffer, sizeof(buffer));
  if (n > 0) take_answer(d, buffer, size_t(n), now);
}

}  // namespace loadbot
