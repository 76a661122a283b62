// The secure transport: a Noise_NK_25519_ChaChaPoly_BLAKE2b handshake that
// authenticates the server by its pinned static key and gives one key per
// direction and a server-chosen session id; then sealed data datagrams with an
// explicit 64-bit counter as the nonce and a 1024-counter replay window.
//
// Datagrams (little-endian):
//   "KSTI" u32 version 1, client ephemeral key, tag, 8 zero bytes   64 bytes
//   "KSTR" server ephemeral key, encrypted u64 session id, tag      60 bytes
//   "KSTD" u64 session id, u64 counter, packet, tag                 packet + 36
//   "KSTX" u64 session id the server does not know                 12 bytes
//
// The handshake and session timers read the transport clock (net/clock.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/address.h"
#include "net/keys.h"

constexpr size_t KESTU_SECURE_MAX_PACKET = 1164;
constexpr size_t KESTU_SECURE_OVERHEAD = 36;
// Seal outputs and reply buffers must hold this many bytes.
constexpr size_t KESTU_SECURE_MAX_DATAGRAM = KESTU_SECURE_MAX_PACKET + KESTU_SECURE_OVERHEAD;
constexpr size_t KESTU_SECURE_KSTI_SIZE = 64;
constexpr size_t KESTU_SECURE_KSTR_SIZE = 60;
constexpr size_t KESTU_SECURE_KSTX_SIZE = 12;
constexpr uint32_t KESTU_SECURE_SESSION_SLOTS = 16384;
constexpr int KESTU_SECURE_SLOT_BITS = 14;
constexpr uint32_t KESTU_REPLAY_WINDOW_BITS = 1024;
// A counter that is never sent nor accepted: the one after it would be 0 again.
constexpr uint64_t KESTU_SECURE_LAST_COUNTER = ~uint64_t(0);
// Slots are shared out by source (kestu_addr_source: an IPv4 address or an
// IPv6 /64), whatever the ports, and every bound on a source holds as well for
// its site (kestu_addr_site: an IPv4 address, or an IPv6 /48 of 65,536 /64s)
// as a whole; a full table is shared max-min fairly between sites, then
// between the sources of a site (net/secure_admission.cpp).
// Half-open slots (answered, no data yet) one source or site may hold: enough
// for a load test's clients handshaking from one host.
constexpr uint32_t KESTU_SECURE_HALF_OPEN_PER_SOURCE = 256;
// Slots with data one source or site may hold. A load-test host holds up to
// 4,157 sessions (4,096 thin clients, 60 simulating ones and the directory
// query), a large NAT as many players: they fit, and half the table is always
// left to every other site. A holder at the cap gives up its own least
// recently active session, most likely one whose client left.
constexpr uint32_t KESTU_SECURE_DATA_PER_SOURCE = KESTU_SECURE_SESSION_SLOTS / 2;
// Live slots a site keeps at a full table: a handshake from a site holding
// fewer takes the least recently active live slot of the site holding the
// most past this. A household, a NAT of players or a lobby of a few hundred
// keeps every one; keeping newcomers out takes 16 sites that keep 1,024
// sessions each live.
constexpr uint32_t KESTU_SECURE_LIVE_PROTECTED = 1024;
// Entries of the server's indexes of sources and of sites: twice the slots,
// so probes stay short.
constexpr uint32_t KESTU_SECURE_INDEX_ENTRIES = 2 * KESTU_SECURE_SESSION_SLOTS;
// Handshakes a site may start, each a key exchange for the server: a bucket
// of this burst refilled at this rate on the transport clock, checked before any
// key work. 1,000 a second is twice the load bot's fastest ramp (a resent KSTI
// answered from its slot costs nothing), the burst a load-test host's 4,096 thin
// clients starting at once; a few flooding sites get the dispatcher a few
// thousand key exchanges a second, not the whole of it.
constexpr int64_t KESTU_SECURE_HANDSHAKES_PER_SECOND = 1000;
constexpr int64_t KESTU_SECURE_HANDSHAKE_BURST = 4096;
// The buckets, by keyed hash of the site: sites that collide share one.
constexpr uint32_t KESTU_SECURE_BUDGET_ENTRIES = 4096;

// Client timers, in nanoseconds.
constexpr uint64_t KESTU_SECURE_KSTI_RESEND_NS = 200000000;
constexpr uint64_t KESTU_SECURE_HANDSHAKE_RESTART_NS = 5000000000;
// Server slot reuse, in milliseconds of idleness.
constexpr int64_t KESTU_SECURE_IDLE_WITH_DATA_MS = 120000;
constexpr int64_t KESTU_SECURE_IDLE_WITHOUT_DATA_MS = 10000;
// A slot with data opened on it this recently is live, and only a handshake
// from a site holding fewer than its own past KESTU_SECURE_LIVE_PROTECTED
// takes it: ten times the 500 ms between a playing client's PINGs. "Live"
// means this everywhere in the transport.
constexpr int64_t KESTU_SECURE_LIVE_MS = 5000;

enum kestu_secure_state : int {
  KESTU_SECURE_NO_SESSION = 0,
  KESTU_SECURE_HANDSHAKING = 1,
  KESTU_SECURE_ESTABLISHED = 2,
};

// What a server's open did with one datagram, for a dispatcher that keeps
// accounts of its work or of who is kept open by it.
enum kestu_secure_outcome : int {
  KESTU_SECURE_IGNORED = 0,            // not one of the transport's datagrams, or too short
  KESTU_SECURE_DATA_OPENED = 1,        // data opened on a session
  KESTU_SECURE_DATA_REFUSED = 2,       // data on a session that did not open: a replay or a bad tag
  KESTU_SECURE_DATA_UNKNOWN = 3,       // data for no session it holds: answered with KSTX
  KESTU_SECURE_HANDSHAKE_NEW = 4,      // answered with a new session: key work done
  KESTU_SECURE_HANDSHAKE_AGAIN = 5,    // a resent KSTI answered again from its slot: no key work
  KESTU_SECURE_HANDSHAKE_LIMITED = 6,  // refused by its site's budget, before any key work
  KESTU_SECURE_HANDSHAKE_FULL = 7,     // key work done, and no slot to give it
  KESTU_SECURE_HANDSHAKE_BAD = 8,      // key work done, and it did not read or answer
};

// Keys and session state stay inside the transport (net/secure_internal.h).
struct kestu_udp;
struct kestu_secure_client;
struct kestu_secure_server;

struct kestu_secure_counters {
  uint64_t handshakes;  // answered with a new session
  uint64_t bad, replays, unknown;
  uint64_t full;     // handshakes refused at a full table, every slot protected
  uint64_t limited;  // handshakes refused, their site past its budget
  uint64_t recent;   // sessions active within the last 120 s
};

// ---- Endpoint level -------------------------------------------------------------

// Gives the endpoint a secure client for the server key (reusing and wiping an
// existing one); state 0. Null only when memory runs out.
kestu_secure_client* kestu_udp_secure_client(kestu_udp* endpoint, const uint8_t server_key[KESTU_KEY_SIZE]);
void kestu_secure_client_free(kestu_secure_client* client);
// Datagrams the client could not open since it was given its server key: not
// from the server it trusts, sealed with another key, cut or for no session
// it holds (a handshake answer, a session's end and a data datagram seen
// before are not counted). 0 for null.
uint64_t kestu_secure_client_unopened(const kestu_secure_client* client);
// The handshake in progress, again, for a way to the server opened afresh (a
// new relay connection): its length in out (KESTU_SECURE_KSTI_SIZE bytes),
// with the next resend paced from now, so that it need not wait out the
// resend of the way it left. A handshake past its restart time begins anew. 0
// with no handshake in progress, nor a client.
size_t kestu_secure_client_handshake_now(kestu_udp* endpoint, uint8_t* out);
// Starts fetching the fields opening a data datagram reads.
void kestu_secure_client_prefetch(const kestu_secure_client* client);
// Null when memory runs out.
kestu_secure_server* kestu_secure_server_create(const uint8_t static_private[KESTU_KEY_SIZE]);
void kestu_secure_server_destroy(kestu_secure_server* server);
void kestu_secure_server_public_key(const kestu_secure_server* server, uint8_t public_key[KESTU_KEY_SIZE]);
// Attaches a server the caller keeps.
void kestu_udp_secure_server(kestu_udp* endpoint, kestu_secure_server* server);
bool kestu_udp_is_secure(const kestu_udp* endpoint);
void kestu_secure_server_stats(const kestu_secure_server* server, kestu_secure_counters* out);

// Seals a packet for the destination into out (KESTU_SECURE_MAX_DATAGRAM
// bytes): the server side when a server is attached, else the client side.
// The datagram length; 0 when nothing is to be sent now.
size_t kestu_secure_seal(kestu_udp* endpoint, const kestu_addr* to, const void* packet, size_t length, uint8_t* out);
// Opens one datagram from sender. The plaintext length (0: none). A datagram to
// send back to the sender at once goes into reply (KESTU_SECURE_MAX_DATAGRAM
// bytes) with its length in reply_length, else reply_length is 0. On the
// server a successful open sets sender->session, and so does a fresh
// handshake's answer, to the session it made.
size_t kestu_secure_open(kestu_udp* endpoint, kestu_addr* sender, const uint8_t* datagram, size_t length,
                         uint8_t* plaintext, size_t capacity, uint8_t* reply, size_t* reply_length);
// The same, for a datagram that a socket of the server's own passed on from a
// peer elsewhere (a relay's player, at the 16-byte address origin): on a
// server the sessions it takes count against the origin's source, not the
// sender's. Replies still go to the sender. What the open did goes to outcome
// when it is not null (KESTU_SECURE_IGNORED on a client).
size_t kestu_secure_open_relayed(kestu_udp* endpoint, kestu_addr* sender, const uint8_t origin[16],
                                 const uint8_t* datagram, size_t length, uint8_t* plaintext, size_t capacity,
                                 uint8_t* reply, size_t* reply_length, kestu_secure_outcome* outcome = nullptr);
