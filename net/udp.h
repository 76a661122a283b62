// The datagram carrier: one non-blocking dual-stack UDP socket per endpoint,
// an optional impairment emulator that delays, drops and blacks out datagrams
// both ways, and an optional secure client or server that seals what leaves
// and opens what arrives. The carrier reads no clock: the emulator's present
// is the time in milliseconds that the caller last passed in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/address.h"
#include "net/impairment_parameters.h"
#include "platform/socket.h"

struct kestu_secure_client;
struct kestu_secure_server;
struct kestu_emulator;

struct kestu_udp {
  plat_socket socket = PLAT_INVALID_SOCKET;
  kestu_emulator* emulator = nullptr;            // owned; present while impairment is on
  kestu_secure_client* secure_client = nullptr;  // owned
  kestu_secure_server* secure_server = nullptr;  // not owned
};

// Bound on the datagrams one pump or secure receive takes, so a flood cannot
// hold the caller.
constexpr int KESTU_UDP_RECV_BURST = 256;
constexpr size_t KESTU_UDP_RECV_BUFFER = 2048;

// ---- Endpoint life ------------------------------------------------------------

// Opens a dual-stack socket bound to the port (0: any), non-blocking. 1 or 0;
// on failure the socket is -1.
[[nodiscard]] int kestu_udp_open(kestu_udp* endpoint, uint16_t port);
// The same, bound to one local address and its port: for a server that
// listens on one interface only.
[[nodiscard]] int kestu_udp_open_at(kestu_udp* endpoint, const kestu_addr* at);
// A shared-port open: not available on this platform; always 0.
int kestu_udp_open_shared(kestu_udp* endpoint, uint16_t port);
// Sends what the emulator still holds outbound, at once and earliest first;
// closes the socket, frees the emulator, wipes and frees the secure client and
// drops the secure server reference without freeing it.
void kestu_udp_close(kestu_udp* endpoint);

// ---- Datagrams ----------------------------------------------------------------

// Plain: the carrier's result. Secure: seals and sends; a carrier failure (0 or
// -1) is passed back, else the plaintext length, also when the payload is held
// during a handshake. A packet too long to seal gives -1.
long kestu_udp_send(kestu_udp* endpoint, const kestu_addr* to, const void* bytes, size_t length);
// Plain: one datagram. Secure: opens up to 256 datagrams that yield no
// plaintext, answering each handshake reply at once, and returns the first
// plaintext. 0 when nothing is waiting, -1 on a socket error.
long kestu_udp_recv(kestu_udp* endpoint, kestu_addr* from, void* buffer, size_t capacity);
// Waits up to timeout_ms until any socket is readable; flags[i] is 1 for a
// socket with any readiness or condition. Count, 0 on time-out, -1 on failure.
int kestu_udp_poll(kestu_udp* const* endpoints, int count, int timeout_ms, int* flags);
// After a failed send: was the socket merely full?
int kestu_udp_send_blocked();
// 1 when the socket becomes writable within the time-out.
int kestu_udp_wait_writable(kestu_udp* endpoint, int timeout_ms);
// The locally bound port in host order; 0 on failure.
uint16_t kestu_udp_port(const kestu_udp* endpoint);

// ---- Impairment -----------------------------------------------------------------

// The emulator's tick: releases due outbound datagrams and takes arriving ones
// into the inbound queue. Call once per update before any receive.
void kestu_udp_pump(kestu_udp* endpoint, int64_t now_ms);
// None switches impairment off (queued datagrams are lost). Otherwise switches
// it on or updates it (queues kept) and reseeds the generator.
void kestu_udp_set_impairment(kestu_udp* endpoint, const kestu_impairment* parameters, int64_t now_ms);

// ---- Addresses --------------------------------------------------------------------

// Dotted IPv4, IPv6 text, or a host name looked up; 1 or 0.
int kestu_addr_resolve(kestu_addr* out, const char* text, uint16_t port);
// Session, port and the 16 address bytes all equal.
int kestu_addr_equal(const kestu_addr* a, const kestu_addr* b);
// "[address]:port"; returns buffer.
char* kestu_addr_format(const kestu_addr* address, char* buffer, size_t capacity);
