// The net client's TCP relay: frames of {u16 port, u16 length, datagram} over
// one non-blocking stream to the server's relay, which passes them on as UDP.
// The sealed datagrams are the same as over UDP, so a running secure session
// carries on over the relay. Its buffers never grow: what does not fit is
// dropped, as the network would.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "game/foundation/encoding.h"
#include "net/client/netclient_internal.h"
#include "net/relay_frame.h"
#include "net/secure.h"

namespace {

void start_socket_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A library that will not start shows as the first socket call failing.
    (void)plat_socket_startup();
  });
}

// A port in network byte order, as socket addresses hold it.
uint16_t network_port(uint16_t port) {
  const uint8_t bytes[2] = {uint8_t(port >> 8), uint8_t(port)};
  uint16_t v;
  memcpy(&v, bytes, 2);
  return v;
}

bool would_block() {
  plat_socket_error e = plat_socket_last_error();
  return e == PLAT_SOCKET_WOULD_BLOCK || e == PLAT_SOCKET_IN_PROGRESS || e == PLAT_SOCKET_NOT_CONNECTED ||
         e == PLAT_SOCKET_INTERRUPTED;
}

void flush(kestu_netclient* c) {
  if (c->relay_socket == PLAT_INVALID_SOCKET || c->relay_send_fill == 0) return;
  long sent = plat_socket_send(c->relay_socket, c->relay_send, c->relay_send_fill);
  if (sent <= 0) return;  // full, still connecting or broken: the receive step finds out which
  c->relay_accepted = true;
  size_t rest = c->relay_send_fill - size_t(sent);
  memmove(c->relay_send, c->relay_send + sent, rest);
  c->relay_send_fill = rest;
}

void append_frame(kestu_netclient* c, const uint8_t* datagram, size_t length) {
  if (c->relay_send == nullptr) return;
  if (KESTU_RELAY_FRAME_HEADER + length > KESTU_NET_RELAY_SEND - c->relay_send_fill) return;
  c->relay_send_fill +=
      kestu_relay_frame_put(c->relay_send + c->relay_send_fill, c->server_port, datagram, uint16_t(length));
}

// Opens every complete frame at the front of the receive buffer.
void take_frames(kestu_netclient* c) {
  size_t at = 0;
  while (c->relay_recv_fill - at >= KESTU_RELAY_FRAME_HEADER) {
    const size_t length = kestu_relay_frame_length(c->relay_recv + at);
    if (c->relay_recv_fill - at - KESTU_RELAY_FRAME_HEADER < length) break;
    const uint8_t* datagram = c->relay_recv + at + KESTU_RELAY_FRAME_HEADER;
    at += KESTU_RELAY_FRAME_HEADER + length;
    uint8_t plain[KESTU_UDP_RECV_BUFFER];
    uint8_t reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t reply_length = 0;
    kestu_addr from = c->server;
    size_t n = kestu_secure_open(&c->endpoint, &from, datagram, length, plain, sizeof(plain), reply, &reply_length);
    if (reply_length > 0) kestu_net_relay_send(c, reply, reply_length);
    if (n == 0 || c->blackout) continue;
    c->stats.packets_in += 1;
    c->stats.bytes_in += n;
    kestu_net_heard(c);
    kestu_net_handle_packet(c, plain, n);
    // A failed client does nothing more; a reopened relay has emptied the buffer.
    if (c->state == KESTU_NET_FAILED || c->relay_recv_fill == 0) return;
  }
  memmove(c->relay_recv, c->relay_recv + at, c->relay_recv_fill - at);
  c->relay_recv_fill -= at;
}

// A connect the relay took becomes writable without an error; a refused one
// shows the error. Looked at until it is known, so that a connection the relay
// closes before the client sends a byte still counts as taken.
void note_accepted(kestu_netclient* c) {
  if (c->relay_accepted) return;
  plat_pollfd entry = {c->relay_socket, PLAT_POLL_WRITE, 0};
  const short failed = PLAT_POLL_ERROR | PLAT_POLL_HANGUP;
  if (plat_socket_poll(&entry, 1, 0) == 1 && (entry.revents & PLAT_POLL_WRITE) && !(entry.revents & failed))
    c->relay_accepted = true;
}

// The connection ended: the socket closes and the relay opens again after
// the wait, which doubles on each connection that ends without a byte. One
// the relay had taken was closed by the relay: it answered.
void schedule_reopen(kestu_netclient* c) {
  c->relay_closed_last = c->relay_accepted;
  if (c->relay_accepted) c->relay_closed.at(c->present);
  c->relay_accepted = false;
  kestu_net_relay_close(c);
  if (c->relay_received || c->relay_retry_wait_ms == 0) c->relay_retry_wait_ms = KESTU_NET_RELAY_RETRY_FIRST_MS;
  c->relay_reopen.at(c->present + c->relay_retry_wait_ms);
  c->relay_retry_wait_ms = std::min(c->relay_retry_wait_ms * 2, KESTU_NET_RELAY_RETRY_LIMIT_MS);
}

}  // namespace

void kestu_net_relay_close(kestu_netclient* c) {
  if (c->relay_socket != PLAT_INVALID_SOCKET) plat_socket_close(c->relay_socket);
  c->relay_socket = PLAT_INVALID_SOCKET;
}

void kestu_net_relay_open(kestu_netclient* c) {
  start_socket_library();
  plat_socket s = plat_socket_tcp6();
  if (s == PLAT_INVALID_SOCKET) return;  // UDP stays in use
  kestu_net_relay_close(c);
  plat_socket_set_dual_stack(s);
  plat_socket_set_nonblocking(s);
  plat_socket_set_nodelay(s);
  plat_sockaddr6 to = c->server.socket_address;
  to.port_be = network_port(c->relay_port);
  (void)plat_socket_connect(s, &to);  // non-blocking: in progress, judged when it completes
  c->relay_socket = s;
  c->relay_reopen.clear();
  c->relay_active = true;
  c->relay_received = false;
  c->relay_accepted = false;
  c->relay_connect_ms = c->present;
  c->relay_recv_fill = 0;
  c->relay_send_fill = 0;
  if (c->relay_send == nullptr) c->relay_send = static_cast<uint8_t*>(malloc(KESTU_NET_RELAY_SEND));
  // A handshake under way goes first, to leave as soon as the connect completes: until its first data a connection
  // is one a relay may give to a newcomer (tests/testserver/relay_rules.h).
  uint8_t handshake[KESTU_SECURE_KSTI_SIZE];
  if (!c->blackout) {
    const size_t n = kestu_secure_client_handshake_now(&c->endpoint, handshake);
    if (n > 0) kestu_net_relay_send(c, handshake, n);
  }
}

void kestu_net_relay_send(kestu_netclient* c, const uint8_t* datagram, size_t length) {
  append_frame(c, datagram, length);
  flush(c);
}

void kestu_net_relay_step(kestu_netclient* c) {
  if (c->relay_socket == PLAT_INVALID_SOCKET && c->relay_reopen.set && c->present >= c->relay_reopen.ms) {
    kestu_net_relay_open(c);
    // No socket to be had: try again after the next wait.
    if (c->relay_socket == PLAT_INVALID_SOCKET) schedule_reopen(c);
  }
  if (c->relay_socket == PLAT_INVALID_SOCKET) return;
  note_accepted(c);
  flush(c);
  size_t room = KESTU_NET_RELAY_RECV - c->relay_recv_fill;
  if (room > 0) {
    long n = plat_socket_recv(c->relay_socket, c->relay_recv + c->relay_recv_fill, room);
    if (n == 0 || (n < 0 && !would_block())) {
      schedule_reopen(c);
      return;
    }
    if (n > 0) {
      c->relay_recv_fill += size_t(n);
      c->relay_received = true;
      c->relay_accepted = true;
    }
  }
  take_frames(c);
  if (c->state == KESTU_NET_FAILED) return;
  bool stuck = c->relay_recv_fill == KESTU_NET_RELAY_RECV;
  bool quiet = !c->relay_received && c->present - c->relay_connect_ms > KESTU_NET_RELAY_QUIET_MS;
  if (stuck || quiet) kestu_net_relay_open(c);
}

void kestu_net_relay_fallback_check(kestu_netclient* c) {
  if (c->relay_active || !c->fallback_allowed || c->relay_port == 0 || c->ever_received) return;
  if (!c->fallback_reference.set || c->present - c->fallback_reference.ms <= KESTU_NET_FALLBACK_MS) return;
  printf("no UDP answer for 2 s: falling back to TCP via the relay on port %u\n", unsigned(c->relay_port));
  // The run goes on unimpaired from here, which a test of a bad network must know.
  if (c->impairment_on) printf("the impairment emulator does not apply to the relay\n");
  fflush(stdout);
  kestu_net_relay_open(c);
}
