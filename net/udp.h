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
struct kestu_udp_batch;

struct kestu_udp {
  plat_socket socket = PLAT_INVALID_SOCKET;
  kestu_emulator* emulator = nullptr;            // owned; present while impairment is on
  kestu_secure_client* secure_client = nullptr;  // owned
  kestu_secure_server* secure_server = nullptr;  // not owned
  kestu_udp_batch* batch = nullptr;              // not owned; present while its datagrams go through a batch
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
// leaves its batch; closes the socket, frees the emulator, wipes and frees the secure client and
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

// Datagrams one read took from an endpoint, to be opened one by one. About
// 130 KB: a caller keeps one and reuses it.
constexpr int KESTU_UDP_BURST = int(PLAT_RECV_MANY_MAX);
struct kestu_udp_burst {
  int count = 0;
  int opened = 0;
  kestu_addr from[KESTU_UDP_BURST];
  uint16_t length[KESTU_UDP_BURST];
  uint8_t data[KESTU_UDP_BURST][KESTU_UDP_RECV_BUFFER];
};
// One read for a caller that a readiness set has just told the socket holds
// data: the datagrams waiting, up to `most` (1 to KESTU_UDP_BURST), with one
// system call, so no read finds the socket empty (the set reports it again for
// any left). A read of one datagram asks the system for no second, which would
// find the socket empty. With an emulator, the datagrams due in its queue
// instead. The count, 0 when nothing was waiting after all, -1 on a socket error.
int kestu_udp_recv_burst(kestu_udp* endpoint, kestu_udp_burst* burst, int most = KESTU_UDP_BURST);
// The burst's next datagram as kestu_udp_recv gives it: plain, the datagram;
// secure, its plaintext once opened (a handshake answered at once), 0 when it
// yields none. -1 when every datagram of the burst has been taken.
long kestu_udp_burst_next(kestu_udp* endpoint, kestu_udp_burst* burst, kestu_addr* from, void* buffer, size_t capacity);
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
// The same tick taking at most `socket_reads` datagrams from the socket: one
// for a socket a readiness set reported, none for one it did not.
void kestu_udp_pump_reads(kestu_udp* endpoint, int64_t now_ms, int socket_reads);
// The earliest due time of the datagrams the emulator holds either way, which
// no readiness report announces; INT64_MAX when it holds none or there is no
// emulator.
int64_t kestu_udp_next_due(const kestu_udp* endpoint);
// None switches impairment off (queued datagrams are lost). Otherwise switches
// it on or updates it (queues kept) and reseeds the generator.
void kestu_udp_set_impairment(kestu_udp* endpoint, const kestu_impairment* parameters, int64_t now_ms);

// ---- Readiness of many endpoints ------------------------------------------------

// Endpoints waited on together (platform/readiness.h): a wait costs what is
// ready, not what is watched. Level-triggered: an endpoint that still holds
// datagrams is reported again by the next wait, so reads of one per report
// (kestu_udp_recv_burst) take them all and no read comes back empty.
struct kestu_udp_readiness;

// A new, empty set; null when the system gives none.
kestu_udp_readiness* kestu_udp_readiness_create();
// Frees the set; the endpoints stay open. Null is allowed.
void kestu_udp_readiness_destroy(kestu_udp_readiness* set);
// Watches the endpoint's socket under the key: 1, or 0 when the endpoint is
// closed, already watched or the system refuses.
int kestu_udp_readiness_add(kestu_udp_readiness* set, kestu_udp* endpoint, uint64_t key);
// A watched endpoint's reports carry the new key from now on: 1, or 0 when it is
// not watched.
int kestu_udp_readiness_rekey(kestu_udp_readiness* set, kestu_udp* endpoint, uint64_t key);
// Stops watching the endpoint; call it before the endpoint closes.
void kestu_udp_readiness_remove(kestu_udp_readiness* set, kestu_udp* endpoint);
// Waits up to timeout_ms (0: only looks) until any watched endpoint is
// readable or has an error, and writes the keys of up to `capacity` of them,
// each once. The count, 0 on time-out, -1 on failure.
int kestu_udp_readiness_wait(kestu_udp_readiness* set, uint64_t* keys, int capacity, int timeout_ms);

// ---- Datagrams of many endpoints in batches ----------------------------------------

// Endpoints whose datagrams are received and sent together
// (platform/datagrams.h): a wait takes every member's datagrams that arrived
// with a few system calls, and an endpoint's sends, past its emulator and its
// sealing, leave with the next wait. The backend is io_uring, or the readiness
// set where io_uring cannot be set up or the environment says
// KESTU_DATAGRAM_IO=readiness.
struct kestu_udp_batch;

// Datagrams one wait takes at most, some 40 ms of 1,500 clients' traffic;
// the rest wait in their sockets for the next.
constexpr int KESTU_UDP_BATCH_MOST = 4096;

// A new, empty batch; null when the system gives neither backend.
kestu_udp_batch* kestu_udp_batch_create();
// Frees the batch after sending what is queued; remove its endpoints first
// (closing them does). Null is allowed.
void kestu_udp_batch_destroy(kestu_udp_batch* batch);
// "io_uring" or "readiness": the backend that runs.
const char* kestu_udp_batch_backend(const kestu_udp_batch* batch);
// The endpoint's datagrams come through the batch's waits under the key, and
// its sends leave with them: 1, or 0 when the endpoint is closed, in a batch
// already or the system refuses.
int kestu_udp_batch_add(kestu_udp_batch* batch, kestu_udp* endpoint, uint64_t key);
// A member's datagrams carry the new key from the next wait on: 1, or 0 when it
// is no member.
int kestu_udp_batch_rekey(kestu_udp_batch* batch, kestu_udp* endpoint, uint64_t key);
// The endpoint receives and sends on its own again; what the batch took for it
// and did not hand over is dropped.
void kestu_udp_batch_remove(kestu_udp_batch* batch, kestu_udp* endpoint);
// Sends what the members queued, then waits up to timeout_ms (0: only looks)
// until any member has datagrams, and takes them for kestu_udp_batch_next. The
// count taken, 0 on time-out, -1 on failure.
int kestu_udp_batch_wait(kestu_udp_batch* batch, int timeout_ms);
// The next datagram the last wait took, raw, with its member's key; its bytes
// stay valid until the next wait. 0 when every one has been given.
int kestu_udp_batch_next(kestu_udp_batch* batch, uint64_t* key, kestu_addr* from, const uint8_t** bytes,
                         size_t* length);
// The key of the datagram `ahead` places after the one kestu_udp_batch_next
// gives next (0: that one): 1, or 0 when the last wait took no such datagram.
// For fetching what a datagram will need before it comes.
int kestu_udp_batch_key_ahead(const kestu_udp_batch* batch, int ahead, uint64_t* key);
// Datagrams taken but not handed over (longer than the largest datagram).
uint64_t kestu_udp_batch_lost(const kestu_udp_batch* batch);
// Members' sends the system refused, at once or after they were queued.
uint64_t kestu_udp_batch_failed_sends(const kestu_udp_batch* batch);
// Starts fetching what opening a secure datagram reads of the endpoint.
void kestu_udp_prefetch(const kestu_udp* endpoint);
// A datagram the endpoint's batch took, as kestu_udp_recv would give it: plain,
// the datagram; secure, its plaintext once opened (a handshake answered at
// once), 0 when it yields none. With an emulator it joins the inbound queue
// as a socket read at now_ms would, and gives 0: the queue hands it out.
long kestu_udp_take(kestu_udp* endpoint, int64_t now_ms, kestu_addr* from, const uint8_t* datagram, size_t length,
                    void* buffer, size_t capacity);

// ---- Addresses --------------------------------------------------------------------

// Dotted IPv4, IPv6 text, or a host name looked up; 1 or 0.
int kestu_addr_resolve(kestu_addr* out, const char* text, uint16_t port);
// Session, port and the 16 address bytes all equal.
int kestu_addr_equal(const kestu_addr* a, const kestu_addr* b);
// The part of a 16-byte address that names one source when sessions or
// connections are shared out between peers: all 32 bits of an IPv4 (or
// IPv4-mapped) address, the /64 network of a native IPv6 one, since a single
// IPv6 host is handed a whole /64. Writes 16 bytes, the rest zero.
void kestu_addr_source(const uint8_t address[16], uint8_t source[16]);
// The site a source belongs to, for bounds that one holder of many sources
// must not escape: an IPv4 address is its own site, a native IPv6 address
// counts with its /48, which one home or office connection is often handed
// whole (65,536 /64s). Writes 16 bytes, the rest zero.
void kestu_addr_site(const uint8_t address[16], uint8_t site[16]);
// "[address]:port"; returns buffer.
char* kestu_addr_format(const kestu_addr* address, char* buffer, size_t capacity);
