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
  uint8_t k[KESTU_KEY_SIZE];
  uint64_t n;
  bool has_key;
};

// Counter x is bit x mod 64 of word (x div 64) mod 16.
struct kestu_replay_window {
  uint64_t next;  // one above the highest accepted counter
  uint64_t bits[KESTU_REPLAY_WINDOW_BITS / 64];
};

// Owned by its endpoint; wiped when freed. What every data datagram reads or
// writes comes first and together, on as few cache lines as it fits: a load
// bot holds thousands of these and each datagram finds its own out of cache.
struct alignas(64) kestu_secure_client {
  int state;
  bool peer_set;
  uint64_t session_id;
  uint8_t receive_key[KESTU_KEY_SIZE];
  uint8_t send_key[KESTU_KEY_SIZE];
  uint64_t send_counter;
  kestu_replay_window window;
  kestu_addr peer;
  uint8_t server_key[KESTU_KEY_SIZE];
  uint8_t ephemeral_private[KESTU_KEY_SIZE];
  kestu_noise handshake;
  uint8_t ksti[KESTU_SECURE_KSTI_SIZE];
  uint64_t handshake_start_ns;
  uint64_t last_ksti_ns;  // 0: not sent yet
  uint8_t held[KESTU_SECURE_MAX_PACKET];
  size_t held_length;  // 0: nothing held
  uint64_t unopened;   // datagrams that did not open
};

// Which list a session slot is in.
enum kestu_secure_list : uint8_t {
  KESTU_SECURE_LIST_NONE = 0,       // free: empty or idle past its time
  KESTU_SECURE_LIST_HALF_OPEN = 1,  // answered, no data yet; oldest first
  KESTU_SECURE_LIST_DATA = 2,       // data seen; least recently active first
};

// A slot is in its list three times over: among every slot, among its
// source's and among its site's. Places are slot indices, -1 at either end.
enum kestu_secure_level : int { KESTU_SECURE_EVERY = 0, KESTU_SECURE_SOURCE = 1, KESTU_SECURE_SITE = 2 };
constexpr int KESTU_SECURE_LEVELS = 3;
struct kestu_secure_links {
  int32_t older, newer;
};

struct kestu_secure_session {
  uint64_t session_id;  // 0: empty; the low 14 bits are the slot's index
  uint8_t receive_key[KESTU_KEY_SIZE];
  uint8_t send_key[KESTU_KEY_SIZE];
  uint64_t send_counter;
  kestu_replay_window window;
  int64_t last_activity_ms;
  bool data_seen;

  // While half-open (answered, no data seen, not yet idle): the handshake
  // message it answered and the answer, so that a resent KSTI from the same
  // source and port gets the same KSTR instead of another slot. The source it
  // was answered to (kestu_addr_source of the peer's address) stays with it:
  // while the slot is in a list it counts in that source's and that source's
  // site's list of the same kind (net/secure_admission.h).
  uint8_t list;  // kestu_secure_list
  uint8_t initiation[48];
  uint8_t source[16];
  uint16_t port_be;
  uint8_t response[KESTU_SECURE_KSTR_SIZE];
  int32_t source_at;                              // its source's record, while in a list
  kestu_secure_links links[KESTU_SECURE_LEVELS];  // its places in the lists, by level
};

struct kestu_secure_admission;

struct kestu_secure_server {
  uint8_t static_private[KESTU_KEY_SIZE];
  uint8_t static_public[KESTU_KEY_SIZE];
  kestu_secure_session* slots;        // KESTU_SECURE_SESSION_SLOTS, allocated once
  kestu_secure_admission* admission;  // owned, allocated once: who holds which slot (net/secure_admission.h)
  uint64_t handshakes, bad, replays, unknown, full, limited;
};

// ---- Primitives ---------------------------------------------------------------------

// ChaCha20-Poly1305 (IETF) with the nonce 4 zero bytes and the counter in
// little-endian; the 16-byte tag follows the ciphertext.
void kestu_aead_seal(const uint8_t key[KESTU_KEY_SIZE], uint64_t counter, const uint8_t* ad, size_t ad_length,
                     const uint8_t* plaintext, size_t length, uint8_t* out);
// False below 16 bytes or when the tag does not verify.
bool kestu_aead_open(const uint8_t key[KESTU_KEY_SIZE], uint64_t counter, const uint8_t* ad, size_t ad_length,
                     const uint8_t* ciphertext, size_t length, uint8_t* plaintext);

// Fresh: at or above next, or at most 1024 below it and not yet marked; never
// the last counter.
bool kestu_replay_fresh(const kestu_replay_window* window, uint64_t counter);
void kestu_replay_mark(kestu_replay_window* window, uint64_t counter);

// The Noise NK handshake. Writers return payload length + 48, or 0 when a
// Diffie-Hellman result is all zero (a failed handshake); readers return false
// below 48 bytes, on an all-zero Diffie-Hellman result or on a bad tag.
void kestu_noise_init(kestu_noise* state, const uint8_t* prologue, size_t prologue_length,
                      const uint8_t responder_static_public[KESTU_KEY_SIZE]);
size_t kestu_noise_write1(kestu_noise* state, const uint8_t initiator_ephemeral_private[KESTU_KEY_SIZE],
                          const uint8_t responder_static_public[KESTU_KEY_SIZE], const uint8_t* payload, size_t length,
                          uint8_t* out);
bool kestu_noise_read1(kestu_noise* state, const uint8_t responder_static_private[KESTU_KEY_SIZE],
                       const uint8_t* message, size_t length, uint8_t initiator_ephemeral_public[KESTU_KEY_SIZE],
                       uint8_t* payload);
size_t kestu_noise_write2(kestu_noise* state, const uint8_t responder_ephemeral_private[KESTU_KEY_SIZE],
                          const uint8_t initiator_ephemeral_public[KESTU_KEY_SIZE], const uint8_t* payload,
                          size_t length, uint8_t* out, uint8_t first_key[KESTU_KEY_SIZE],
                          uint8_t second_key[KESTU_KEY_SIZE]);
bool kestu_noise_read2(kestu_noise* state, const uint8_t initiator_ephemeral_private[KESTU_KEY_SIZE],
                       const uint8_t* message, size_t length, uint8_t* payload, uint8_t first_key[KESTU_KEY_SIZE],
                       uint8_t second_key[KESTU_KEY_SIZE]);

// The prologue both sides mix in: "kestu secure transport 1" (24 bytes).
extern const uint8_t kestu_secure_prologue[24];

// ---- The two sides ----------------------------------------------------------------

// Writes a KSTD for the packet; returns length + 36.
size_t kestu_secure_seal_data(const uint8_t key[KESTU_KEY_SIZE], uint64_t session_id, uint64_t counter,
                              const void* packet, size_t length, uint8_t* out);

size_t kestu_secure_client_seal(kestu_secure_client* client, const kestu_addr* to, const void* packet, size_t length,
                                uint8_t* out);
size_t kestu_secure_client_open(kestu_secure_client* client, const uint8_t* datagram, size_t length, uint8_t* plaintext,
                                size_t capacity, uint8_t* reply, size_t* reply_length);

size_t kestu_secure_server_seal(kestu_secure_server* server, const kestu_addr* to, const void* packet, size_t length,
                                uint8_t* out);
// origin: the 16-byte address the sessions a handshake takes count against;
// outcome: what the open did, never null.
size_t kestu_secure_server_open(kestu_secure_server* server, kestu_addr* sender, const uint8_t origin[16],
                                const uint8_t* datagram, size_t length, uint8_t* plaintext, size_t capacity,
                                uint8_t* reply, size_t* reply_length, kestu_secure_outcome* outcome);
