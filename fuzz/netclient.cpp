// Arbitrary server packets and relay bytes into a net client in every state.
// The first byte picks the state the client is brought to (connecting,
// logging in, syncing, running with a real room, resuming) and whether the
// rest arrives over a relay stream; the rest is a series of u16-prefixed
// pieces, each handled as one packet (or written to the relay) followed by an
// update a little later.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/room/room.h"
#include "net/client/netclient_internal.h"
#include "net/kestu_net.h"

namespace {

using Bytes = std::vector<uint8_t>;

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

void bring_to(kestu_netclient* c, int state) {
  if (state == 1) kestu_netclient_set_login(c, 1, 0x31, "Fuzzer", 6);
  if (state < 2) return;
  Bytes w = message(KESTU_MSG_WELCOME, welcome(7));
  kestu_net_handle_packet(c, w.data(), w.size());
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
      Bytes m = message(KESTU_MSG_SNAPSHOT, s);
      kestu_net_handle_packet(c, m.data(), m.size());
    }
  }
  if (state == 4) {
    kestu_netclient_update(c, 10, 0);
    kestu_netclient_update(c, 3100, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kestu_netclient* c = kestu_netclient_create("127.0.0.1", 9, 1, 1, 1, "fuzz");
  if (c == nullptr) return 0;
  int state = data[0] % 5;
  bool relay = (data[0] & 0x80) != 0;
  c->present = 1;
  bring_to(c, state);
  int writer = -1;
  if (relay) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      kestu_netclient_set_tcp(c, 9, true, false);
      kestu_net_relay_open(c);  // a real stream, replaced by one end of the pair
      kestu_net_relay_close(c);
      c->relay_socket = fds[0];
      plat_socket_set_nonblocking(fds[0]);
      writer = fds[1];
      plat_socket_set_nonblocking(writer);
    }
  }
  int64_t now = 3200;
  size_t at = 1;
  while (size - at >= 2) {
    size_t n = size_t(data[at] | data[at + 1] << 8);
    at += 2;
    if (n > size - at) n = size - at;
    if (writer >= 0) {
      // The client may have closed its end: a plain write would end the run with SIGPIPE.
      if (send(writer, data + at, n, MSG_NOSIGNAL) < 0) break;
    } else {
      kestu_net_handle_packet(c, data + at, n);
    }
    at += n;
    now += 1 + (n % 700);
    kestu_netclient_update(c, now, int(n % 4) - 1);
    kestu_netclient_stats stats;
    kestu_netclient_stats_get(&stats, c);
    if (stats.state > KESTU_NET_LOGGING_IN) __builtin_trap();
  }
  kestu_netclient_destroy(c);
  if (writer >= 0) close(writer);
  return 0;
}
