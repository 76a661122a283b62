// Internal to the transport: the records that hold keys and session state,
// the primitives, and the two sides behind kestu_secure_seal and
// kestu_secure_open. Keys never leave this header's users.
#pragma once

#include "net/secure.h"

// ---- Records ----------------------------------------------------------------------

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

// ---- The two sides ----------------------------------------------------------------

// Writes a KSTD for the packet; returns length + 36.
size_t kestu_secure_seal_data(const uint8_t key[32], uint64_t session_id, uint64_t counter, const void* packet,
                              size_t length, uint8_t* out);

size_t kestu_secure_client_seal(kestu_secure_client* client, const kestu_addr* to, const void* packet, size_t length,
                                uint8_t* out);
size_t kestu_secure_client_open(kestu_secure_client* client, const uint8_t* datagram, size_t length, uint8_t* plaintext,
                                size_t capacity, uint8_t* reply, size_t* reply_length);

size_t kestu_secure_server_seal(kestu_secure_server* server, const kestu_addr* to, const void* packet, size_t length,
                                uint8_t* out);
size_t kestu_secure_server_open(kestu_secure_server* server, kestu_addr* sender, const uint8_t* datagram, size_t length,
                                uint8_t* plaintext, size_t capacity, uint8_t* reply, size_t* reply_length);
