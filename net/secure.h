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

#include "net/udp.h"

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

// Client timers, in nanoseconds.
constexpr uint64_t KESTU_SECURE_KSTI_RESEND_NS = 200000000;
constexpr uint64_t KESTU_SECURE_HANDSHAKE_RESTART_NS = 5000000000;
// Server slot reuse, in milliseconds of idleness.
constexpr int64_t KESTU_SECURE_IDLE_WITH_DATA_MS = 120000;
constexpr int64_t KESTU_SECURE_IDLE_WITHOUT_DATA_MS = 10000;

// The Noise symmetric state.
struct kestu_noise {
  uint8_t h[64];
  uint8_t ck[64];
  uint8_t k[32];
  uint64_t n;
  bool has_key;
};

// Counter x is bit x mod 64 of word (x div 64) mod 16.
struct kestu_replay_window {
  uint64_t next;  // one above the highest accepted counter
  uint64_t bits[KESTU_REPLAY_WINDOW_BITS / 64];
};

enum kestu_secure_state : int {
  KESTU_SECURE_NO_SESSION = 0,
  KESTU_SECURE_HANDSHAKING = 1,
  KESTU_SECURE_ESTABLISHED = 2,
};

// Owned by its endpoint; wiped when freed.
struct kestu_secure_client {
  uint8_t server_key[32];
  kestu_addr peer;
  bool peer_set;
  int state;
  uint8_t ephemeral_private[32];
  kestu_noise handshake;
  uint8_t ksti[KESTU_SECURE_KSTI_SIZE];
  uint64_t handshake_start_ns;
  uint64_t last_ksti_ns;  // 0: not sent yet
  uint64_t session_id;
  uint8_t send_key[32];
  uint8_t receive_key[32];
  uint64_t send_counter;
  kestu_replay_window window;
  uint8_t held[KESTU_SECURE_MAX_PACKET];
  size_t held_length;  // 0: nothing held
};

struct kestu_secure_session {
  uint64_t session_id;  // 0: empty; the low 14 bits are the slot's index
  uint8_t receive_key[32];
  uint8_t send_key[32];
  uint64_t send_counter;
  kestu_replay_window window;
  int64_t last_activity_ms;
  bool data_seen;
};

struct kestu_secure_server {
  uint8_t static_private[32];
  uint8_t static_public[32];
  kestu_secure_session* slots;  // KESTU_SECURE_SESSION_SLOTS, allocated once
  uint32_t cursor;              // the slot a new handshake tries first
  uint64_t handshakes, bad, replays, unknown, full;
};

struct kestu_secure_counters {
  uint64_t handshakes, bad, replays, unknown, full;
  uint64_t live;  // sessions active within the last 120 s
};

// ---- Endpoint level -------------------------------------------------------------

// Gives the endpoint a secure client for the server key (reusing and wiping an
// existing one); state 0. Null only when memory runs out.
kestu_secure_client* kestu_udp_secure_client(kestu_udp* endpoint, const uint8_t server_key[32]);
void kestu_secure_client_free(kestu_secure_client* client);
// Null when memory runs out.
kestu_secure_server* kestu_secure_server_create(const uint8_t static_private[32]);
void kestu_secure_server_destroy(kestu_secure_server* server);
void kestu_secure_server_public_key(const kestu_secure_server* server, uint8_t public_key[32]);
// Attaches a server the caller keeps.
void kestu_udp_secure_server(kestu_udp* endpoint, kestu_secure_server* server);
bool kestu_udp_is_secure(const kestu_udp* endpoint);
void kestu_secure_server_stats(const kestu_secure_server* server, kestu_secure_counters* out);

// Seals a packet for the destination into out (KESTU_SECURE_MAX_DATAGRAM
// bytes): the server side when a server is attached, else the client side.
// The datagram length; 0 when nothing is to be sent now.
size_t kestu_secure_seal(kestu_udp* endpoint, const kestu_addr* to, const void* packet, size_t length,
                         uint8_t* out);
// Opens one datagram from sender. The plaintext length (0: none). A datagram to
// send back to the sender at once goes into reply (KESTU_SECURE_MAX_DATAGRAM
// bytes) with its length in reply_length, else reply_length is 0. On the
// server a successful open sets sender->session.
size_t kestu_secure_open(kestu_udp* endpoint, kestu_addr* sender, const uint8_t* datagram, size_t length,
                         uint8_t* plaintext, size_t capacity, uint8_t* reply, size_t* reply_length);

// ---- Primitives ---------------------------------------------------------------------

// ChaCha20-Poly1305 (IETF) with the nonce 4 zero bytes and the counter in
// little-endian; the 16-byte tag follows the ciphertext.
void kestu_aead_seal(const uint8_t key[32], uint64_t counter, const uint8_t* ad, size_t ad_length,
                     const uint8_t* plaintext, size_t length, uint8_t* out);
// False below 16 bytes or when the tag does not verify.
bool kestu_aead_open(const uint8_t key[32], uint64_t counter, const uint8_t* ad, size_t ad_length,
                     const uint8_t* ciphertext, size_t length, uint8_t* plaintext);

bool kestu_replay_fresh(const kestu_replay_window* window, uint64_t counter);
void kestu_replay_mark(kestu_replay_window* window, uint64_t counter);

// The Noise NK handshake. Writers return payload length + 48, or 0 when a
// Diffie-Hellman result is all zero (a failed handshake); readers return false
// below 48 bytes, on an all-zero Diffie-Hellman result or on a bad tag.
void kestu_noise_init(kestu_noise* state, const uint8_t* prologue, size_t prologue_length,
                      const uint8_t responder_static_public[32]);
size_t kestu_noise_write1(kestu_noise* state, const uint8_t initiator_ephemeral_private[32],
                          const uint8_t responder_static_public[32], const uint8_t* payload, size_t length,
                          uint8_t* out);
bool kestu_noise_read1(kestu_noise* state, const uint8_t responder_static_private[32], const uint8_t* message,
                       size_t length, uint8_t initiator_ephemeral_public[32], uint8_t* payload);
size_t kestu_noise_write2(kestu_noise* state, const uint8_t responder_ephemeral_private[32],
                          const uint8_t initiator_ephemeral_public[32], const uint8_t* payload, size_t length,
                          uint8_t* out, uint8_t first_key[32], uint8_t second_key[32]);
bool kestu_noise_read2(kestu_noise* state, const uint8_t initiator_ephemeral_private[32], const uint8_t* message,
                       size_t length, uint8_t* payload, uint8_t first_key[32], uint8_t second_key[32]);

// The prologue both sides mix in: "kestu secure transport 1" (24 bytes).
extern const uint8_t kestu_secure_prologue[24];
