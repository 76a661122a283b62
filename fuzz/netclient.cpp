// Arbitrary server packets into a net client in every state, through the
// client's real receive path: a secure peer on loopback answers the
// handshake and seals each packet, so the transport opens it and records it
// as heard before the packet handler sees it. The first byte picks the state
// the client is brought to (connecting, logging in, syncing, running with a
// real room, resuming) and whether the rest arrives over the TCP relay
// stream, sealed and framed (bit 0x80) or as raw stream bytes (0x80 | 0x40);
// the rest is a series of u16-prefixed pieces, each one packet followed by an
// update a little later (an empty piece: five seconds later).
//
// The seams: the client's login nonce is set after it is made (logins and
// start-overs step it by two from there), and the transport reads a clock of
// the harness's own, as the client's updates do.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/room/room.h"
#include "net/client/netclient_internal.h"
#include "net/clock.h"
#include "net/kestu_net.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kNonce = 0x4B45535455000001ull;  // the seeds' LOGIN_RESULTs carry it
constexpr uint64_t kToken = 7;                      // the token the WELCOME gives, which RESUME sends back

uint64_t g_clock_ns = 0;
uint64_t FakeClock(void*) { return g_clock_ns; }

void put(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes message(uint8_t type, const Bytes& payload) {
  Bytes p = {'K', 'S', 'T', '1'};
  put(p, 0, 8);
  p.push_back(type);
  put(p, payload.size(), 2);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

const Bytes& room_snapshot() {
  static Bytes snapshot = [] {
    kestu_roomdef def{};
    memcpy(def.name, "pile", 4);
    def.count = 8;
    def.seed = 3;
    kestu_room* room = kestu_room_create(&def, 1);
    Bytes out;
    if (room != nullptr) {
      out.resize(size_t(kestu_room_snapshot(room, nullptr, 0)));
      kestu_room_snapshot(room, out.data(), out.size());
      kestu_room_destroy(room);
    }
    return out;
  }();
  return snapshot;
}

Bytes welcome(uint64_t token) {
  Bytes w;
  put(w, token, 8);
  put(w, 4, 4);
  put(w, 8, 4);
  put(w, 21, 4);
  w.insert(w.end(), {'p', 'i', 'l', 'e'});
  w.resize(w.size() + 12 + 4 + 8 + 4 + 4 + 4 + 8, 0);
  w.push_back(0);
  w.push_back(0);
  w.push_back(60);
  return w;
}

// The server's end: a secure endpoint on loopback with the development key,
// which every client is given unless a key is pinned. One per process.
struct Peer {
  kestu_udp udp{};
  kestu_secure_server* server = nullptr;
  kestu_addr client{};
  bool ready = false;

  Peer() {
    uint8_t key[KESTU_KEY_SIZE];
    kestu_key_development(key, nullptr);
    server = kestu_secure_server_create(key);
    ready = server != nullptr && kestu_udp_open(&udp, 0);
    if (ready) kestu_udp_secure_server(&udp, server);
  }
  // Answers handshakes and drops what the client sent; true once it has heard from it.
  bool Drain() {
    bool heard = false;
    uint8_t plain[KESTU_UDP_RECV_BUFFER];
    for (int i = 0; i < 64; ++i) {
      kestu_addr from;
      long n = kestu_udp_recv(&udp, &from, plain, sizeof plain);
      if (n < 0) break;
      if (n == 0 && i > 0) break;
      if (n > 0) {
        client = from;
        heard = true;
      }
    }
    return heard;
  }
  void Send(const uint8_t* packet, size_t length) { kestu_udp_send(&udp, &client, packet, length); }
  void Send(const Bytes& packet) { Send(packet.data(), packet.size()); }
  // The packet sealed for the client and framed for the relay stream.
  Bytes Frame(const uint8_t* packet, size_t length) {
    uint8_t sealed[KESTU_SECURE_MAX_DATAGRAM];
    size_t n = kestu_secure_seal(&udp, &client, packet, length, sealed);
    if (n == 0) return {};
    Bytes f(KESTU_RELAY_FRAME_HEADER + n);
    kestu_relay_frame_put(f.data(), 0, sealed, uint16_t(n));
    return f;
  }
};

Peer& peer() {
  static Peer p;
  return p;
}

struct Run {
  kestu_netclient* c;
  int64_t now = 1;
  void Update(int64_t ms) {
    now += ms;
    g_clock_ns = uint64_t(1000 + now) * 1000000ull;
    kestu_netclient_update(c, now, 0);
  }
};

// Handshake, then the packets that bring the client to the state.
bool bring_to(Run& r, int state) {
  Peer& p = peer();
  r.Update(0);  // sends the handshake
  p.Drain();
  r.Update(1);  // lets the held HELLO or LOGIN out
  if (!p.Drain()) return false;
  if (state < 2) return true;
  p.Send(message(KESTU_MSG_WELCOME, welcome(kToken)));
  r.Update(1);
  const Bytes& snap = room_snapshot();
  if (state >= 3 && !snap.empty()) {
    uint32_t count = uint32_t((snap.size() + 1128) / 1129);
    for (uint32_t i = 0; i < count; ++i) {
      Bytes s;
      put(s, 0, 8);
      put(s, snap.size(), 4);
      put(s, i, 4);
      put(s, count, 4);
      size_t at = size_t(i) * 1129;
      s.insert(s.end(), snap.begin() + long(at), snap.begin() + long(std::min(snap.size(), at + 1129)));
      p.Send(message(KESTU_MSG_SNAPSHOT, s));
    }
    r.Update(1);
  }
  if (state == 4) r.Update(3100);  // silence: resuming
  p.Drain();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !peer().ready) return 0;
  static bool clock_set = [] {
    kestu_net_set_time_source(FakeClock, nullptr);
    return true;
  }();
  (void)clock_set;
  Peer& p = peer();
  g_clock_ns = 1001000000ull;
  Run r{kestu_netclient_create("127.0.0.1", kestu_udp_port(&p.udp), 1, 1, 1, "fuzz")};
  if (r.c == nullptr) return 0;
  r.c->nonce = kNonce;
  const int state = data[0] % 5;
  const bool relay = (data[0] & 0x80) != 0;
  const bool raw = (data[0] & 0x40) != 0;
  if (state == 1) kestu_netclient_set_login(r.c, 1, 0x31, "Fuzzer", 6);
  int writer = -1;
  if (bring_to(r, state) && relay) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      kestu_netclient_set_tcp(r.c, 9, true, false);
      kestu_net_relay_open(r.c);  // a real stream, replaced by one end of the pair
      kestu_net_relay_close(r.c);
      r.c->relay_socket = fds[0];
      r.c->relay_active = true;
      plat_socket_set_nonblocking(fds[0]);
      writer = fds[1];
      plat_socket_set_nonblocking(writer);
    }
  }
  size_t at = 1;
  while (size - at >= 2) {
    size_t n = size_t(data[at] | data[at + 1] << 8);
    at += 2;
    if (n > size - at) n = size - at;
    if (n > 0 && writer >= 0) {
      Bytes frame = raw ? Bytes(data + at, data + at + n) : p.Frame(data + at, n);
      // The client may have closed its end: a plain write would end the run with SIGPIPE.
      if (!frame.empty() && send(writer, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
    } else if (n > 0) {
      p.Send(data + at, n);
    }
    at += n;
    // An empty piece is five seconds of silence: enough of them reach the
    // resend, fall-back, give-up and start-over timers.
    r.Update(n == 0 ? 5000 : 1 + int64_t(n % 700));
    p.Drain();
    kestu_netclient_stats stats;
    kestu_netclient_stats_get(&stats, r.c);
    if (stats.state > KESTU_NET_LOGGING_IN) __builtin_trap();
  }
  kestu_netclient_destroy(r.c);
  if (writer >= 0) close(writer);
  return 0;
}
