// The test game server's sockets: the UDP endpoint and, on the same port
// number, the TCP relay. Each relay connection gets its own UDP socket; a
// frame {u16 port, u16 length, datagram} is passed on from it to the server's
// UDP port, and every datagram the server sends back to that socket returns
// as a frame. Frames naming another port are dropped: the relay is the
// server's front door, not a way to reach other ports of the host.
//
// Which connections are let in, taken or kept, and what a pass passes on and
// in which order, are the rules in relay_rules.h, applied here to the
// sockets; the dispatcher (server.cpp) tells them what the secure layer made
// of each datagram. Beside
// them: a frame still not whole some seconds after its first byte ends its
// connection; what waits to be sent back is bounded over all connections,
// each holding its share; and when descriptors run out the listener rests a
// while rather than fail its accept in a busy loop.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/testserver/server_internal.h"

namespace testserver {

namespace {

constexpr int kBurst = 256;
// Connections one loop accepts: each may take a place of its own site, so a
// site's peers opening connections as fast as the server accepts take no more
// than this of its places between a newcomer's answer, in the loop it came in,
// and the read of its first data in the next. Those past it wait in the
// backlog for the next loop, a millisecond or so away.
constexpr int kAcceptsPerLoop = int(kRelayCaps.per_site);
constexpr size_t kConnections = kRelayCaps.total;
// Bytes waiting to be sent over all connections; a connection's share is the
// total over the open ones, never below the floor, and a peer that stops
// reading is dropped once past it. The client opens a fresh connection and
// its secure session carries on.
constexpr size_t kOutTotal = size_t(64) << 20;
constexpr size_t kOutFloor = size_t(256) << 10;
static_assert(kConnections * kOutFloor <= kOutTotal, "the floor keeps the total bounded");
// A client writes a frame whole at once: one trickled in a byte at a time only holds a slot.
constexpr int64_t kFrameMs = 5000;
// How long the listener rests when accept finds no descriptor: pending
// connections wait in the backlog meanwhile and are taken once some are free.
constexpr int64_t kDescriptorRestMs = 100;

bool would_block() {
  plat_socket_error e = plat_socket_last_error();
  return e == PLAT_SOCKET_WOULD_BLOCK || e == PLAT_SOCKET_IN_PROGRESS || e == PLAT_SOCKET_INTERRUPTED;
}

uint16_t host_port(const kestu_addr& a) {
  const auto* p = reinterpret_cast<const uint8_t*>(&a.socket_address.port_be);
  return uint16_t(p[0] << 8 | p[1]);
}

void close_connection(Server* s, RelayConnection* c) {
  s->relay_keeping.closed(&c->clocks, s->now);
  s->relay_ports.erase(kestu_udp_port(&c->udp));
  kestu_udp_close(&c->udp);
  if (c->tcp != PLAT_INVALID_SOCKET) plat_socket_close(c->tcp);
  c->tcp = PLAT_INVALID_SOCKET;
}

void drop_closed(Server* s) {
  auto& r = s->relays;
  r.erase(std::remove_if(r.begin(), r.end(), [](const auto& c) { return c->tcp == PLAT_INVALID_SOCKET; }), r.end());
}

std::vector<RelayHeld> held_of(const Server* s) {
  std::vector<RelayHeld> held(s->relays.size());
  for (size_t i = 0; i < held.size(); ++i) {
    memcpy(held[i].address, s->relays[i]->address, 16);
    held[i].clocks = s->relays[i]->clocks;
  }
  return held;
}

// Sites let in past their cap give up what they may once it settles.
void give_up_excess(Server* s) {
  if (s->now - s->relay_excess_ms < kRelayExcessEveryMs) return;
  s->relay_excess_ms = s->now;
  drop_closed(s);
  const std::vector<RelayHeld> held = held_of(s);
  for (size_t i : relay_excess(held.data(), held.size(), s->now, kRelayCaps)) {
    close_connection(s, s->relays[i].get());
    s->counters.relay_taken_over += 1;
  }
  drop_closed(s);
}

// False when the peer is refused; a connection it takes is closed.
bool admit(Server* s, const uint8_t address[16]) {
  drop_closed(s);
  const std::vector<RelayHeld> held = held_of(s);
  RelayVerdict how;
  const ptrdiff_t verdict = relay_admission(held.data(), held.size(), address, s->now, kRelayCaps,
                                            s->relay_takes.may_take(address, s->now), &how);
  if (verdict == kRelayRefuse) return false;
  if (verdict >= 0) {
    close_connection(s, s->relays[size_t(verdict)].get());
    drop_closed(s);
    if (how == RelayVerdict::kQuiet) s->relay_takes.took(address, s->now);
    s->counters.relay_taken_over += 1;
  }
  return true;
}

void accept_connections(Server* s) {
  if (s->now < s->listener_rest_until_ms) return;
  for (int i = 0; i < kAcceptsPerLoop; ++i) {
    plat_sockaddr6 peer;
    plat_socket t = plat_socket_accept(s->listener, &peer);
    if (t == PLAT_INVALID_SOCKET) {
      // The listener stays readable while the connection waits: watched, it would wake the loop at once, for ever.
      if (plat_socket_last_error() == PLAT_SOCKET_NO_DESCRIPTORS)
        s->listener_rest_until_ms = s->now + kDescriptorRestMs;
      return;
    }
    // Closed at once rather than left waiting: the client then tries again.
    if (!admit(s, peer.addr)) {
      plat_socket_close(t);
      s->counters.relay_refused += 1;
      continue;
    }
    auto c = std::make_unique<RelayConnection>();
    c->tcp = t;
    memcpy(c->address, peer.addr, 16);
    c->clocks = relay_accepted(s->now);
    plat_socket_set_nonblocking(t);
    plat_socket_set_nodelay(t);
    kestu_addr local = s->self;
    local.socket_address.port_be = 0;
    if (!kestu_udp_open_at(&c->udp, &local)) {
      plat_socket_close(t);
      continue;
    }
    s->relay_ports.emplace(kestu_udp_port(&c->udp), c.get());
    s->counters.relay_connections += 1;
    s->relays.push_back(std::move(c));
  }
}

// False when the connection closed, broke, went quiet, sent a frame too long
// or left one unfinished too long.
bool read_frames(Server* s, RelayConnection* c, RelayPass* pass) {
  auto read = [&](uint8_t* bytes, size_t capacity) -> long {
    const long n = plat_socket_recv(c->tcp, bytes, capacity);
    if (n < 0 && would_block()) return 0;
    return n == 0 ? -1 : n;
  };
  auto send = [&](const uint8_t* datagram, size_t length) { kestu_udp_send(&c->udp, &s->self, datagram, length); };
  if (!pass->turn(&c->in, c->address, &c->clocks, s->now, read, send)) return false;
  if (c->in.stalled(s->now, kFrameMs)) return false;
  return !relay_idle(c->clocks, s->now);
}

// False when the connection broke or more than its share waits to be sent.
bool write_frames(Server* s, RelayConnection* c, size_t share) {
  uint8_t datagram[KESTU_UDP_RECV_BUFFER];
  for (int i = 0; i < kBurst && c->out.size() <= share; ++i) {
    kestu_addr from{};
    long n = kestu_udp_recv(&c->udp, &from, datagram, sizeof(datagram));
    if (n <= 0) break;
    // Only the server's own port speaks to a relay socket: a datagram from any
    // other sender would reach the player as if the server had sent it.
    if (host_port(from) != s->port || memcmp(from.socket_address.addr, s->self.socket_address.addr, 16) != 0) continue;
    const size_t at = c->out.size();
    c->out.resize(at + kRelayFrameHeader + size_t(n));
    kestu_relay_frame_put(c->out.data() + at, s->port, datagram, uint16_t(n));
  }
  if (!c->out.empty()) {
    long sent = plat_socket_send(c->tcp, c->out.data(), c->out.size());
    if (sent < 0 && !would_block()) return false;
    if (sent > 0) c->out.erase(c->out.begin(), c->out.begin() + sent);
  }
  return c->out.size() <= share;
}

}  // namespace

bool open_relay(Server* s, std::string* error) {
  const char* bind = s->config.bind.c_str();
  kestu_addr at;
  if (!kestu_addr_resolve(&at, bind, s->config.port)) {
    *error = "cannot bind " + s->config.bind + ": not an address";
    return false;
  }
  // The relay delivers to the UDP port on loopback unless it listens on one address only.
  static const uint8_t kAny[16] = {};
  static const uint8_t kAnyV4[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  const uint8_t* a = at.socket_address.addr;
  const char* deliver_to = memcmp(a, kAny, 16) == 0 || memcmp(a, kAnyV4, 16) == 0 ? "127.0.0.1" : bind;
  // With any port, the UDP port may be taken for TCP by someone else: try again.
  int tries = s->config.port == 0 ? 20 : 1;
  int why = 0;  // the error number of the last step that failed
  for (int i = 0; i < tries; ++i) {
    if (!kestu_udp_open_at(&s->udp, &at)) {
      why = errno;
      continue;
    }
    // At 1,500 clients the default buffer of about 200 KiB overflows between two wakeups.
    s->receive_buffer = plat_socket_set_receive_buffer(s->udp.socket, kReceiveBuffer);
    uint16_t p = kestu_udp_port(&s->udp);
    kestu_addr listen_at;
    kestu_addr_resolve(&listen_at, bind, p);
    plat_socket l = plat_socket_tcp6();
    if (l != PLAT_INVALID_SOCKET && plat_socket_set_dual_stack(l) && plat_socket_set_reuse_address(l) &&
        plat_socket_bind(l, &listen_at.socket_address) && plat_socket_listen(l, 128) &&
        plat_socket_set_nonblocking(l)) {
      s->listener = l;
      s->port = p;
      kestu_addr_resolve(&s->self, deliver_to, p);
      return true;
    }
    why = errno;
    if (l != PLAT_INVALID_SOCKET) plat_socket_close(l);
    kestu_udp_close(&s->udp);
  }
  // A failure that set no error number still says that it failed.
  *error = "cannot open UDP and TCP on " + s->config.bind + " port " + std::to_string(s->config.port) + ": " +
           (why != 0 ? std::strerror(why) : "refused");
  return false;
}

void close_relay(Server* s) {
  for (auto& c : s->relays) close_connection(s, c.get());
  s->relays.clear();
  if (s->listener != PLAT_INVALID_SOCKET) plat_socket_close(s->listener);
  s->listener = PLAT_INVALID_SOCKET;
}

void relay_inbound(Server* s) {
  give_up_excess(s);
  accept_connections(s);
  RelayPass pass(s->port, &s->relay_keeping);
  // Each pass begins one connection further on, so that a source's handshakes are not always its first connection's.
  const size_t n = s->relays.size();
  for (size_t k = 0; k < n; ++k) {
    RelayConnection* c = s->relays[(s->relay_turn + k) % n].get();
    if (!read_frames(s, c, &pass)) close_connection(s, c);
  }
  pass.finish([&](const RelayClocks* on, const uint8_t* datagram, size_t length) {
    for (auto& c : s->relays) {
      if (&c->clocks == on && c->tcp != PLAT_INVALID_SOCKET) kestu_udp_send(&c->udp, &s->self, datagram, length);
    }
  });
  s->counters.relay_dropped += pass.dropped();
  s->relay_turn = n > 0 ? (s->relay_turn + 1) % n : 0;
  drop_closed(s);
}

void relay_outbound(Server* s) {
  drop_closed(s);
  const size_t share = std::max(kOutTotal / std::max<size_t>(s->relays.size(), 1), kOutFloor);
  for (auto& c : s->relays) {
    if (!write_frames(s, c.get(), share)) close_connection(s, c.get());
  }
  drop_closed(s);
}

void relay_took(Server* s, RelayConnection* relay, kestu_secure_outcome outcome, uint64_t session) {
  if (relay != nullptr) s->relay_keeping.took(&relay->clocks, relay->address, outcome, session, s->now);
}

void relay_poll_entries(Server* s, std::vector<plat_pollfd>* entries) {
  if (s->now >= s->listener_rest_until_ms) entries->push_back(plat_pollfd{s->listener, PLAT_POLL_READ, 0});
  for (auto& c : s->relays) {
    entries->push_back(plat_pollfd{c->tcp, PLAT_POLL_READ, 0});
    entries->push_back(plat_pollfd{c->udp.socket, PLAT_POLL_READ, 0});
  }
}

}  // namespace testserver
