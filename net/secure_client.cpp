// The client side of the secure transport: starting and pacing the handshake, holding the latest packet
// until a session exists, and sealing and opening data datagrams.
#include <sodium.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "game/foundation/encoding.h"
#include "net/clock.h"
#include "net/random.h"
#include "net/secure.h"
#include "net/secure_internal.h"
#include "net/udp.h"

namespace {

// Only the port and the 16 address bytes count; other fields of kestu_addr, such as the session,
// are ignored.
bool same_peer(const kestu_addr& a, const kestu_addr& b) {
  return a.socket_address.port_be == b.socket_address.port_be &&
         memcmp(a.socket_address.addr, b.socket_address.addr, 16) == 0;
}

// A fresh ephemeral key and the KSTI that carries its first handshake message.
// False when the pinned server key gives an all-zero Diffie-Hellman result: no
// handshake can succeed with it, so nothing is sent and the state stays 0.
bool start_handshake(kestu_secure_client* c, uint64_t now) {
  kestu_random_or_die(c->ephemeral_private, sizeof(c->ephemeral_private));
  kestu_noise_init(&c->handshake, kestu_secure_prologue, sizeof(kestu_secure_prologue), c->server_key);
  uint8_t* cursor = c->ksti;
  memcpy(cursor, "KSTI", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
  cursor += 4;
  // The KSTI is the tag, version 1, then the 48-byte first handshake message, which the server
  // reads from byte 8.
  kestu_put_u32(&cursor, 1);
  // With no payload a good first message is exactly 48 bytes; the writer's 0 means an all-zero
  // Diffie-Hellman result.
  if (kestu_noise_write1(&c->handshake, c->ephemeral_private, c->server_key, nullptr, 0, cursor) != 48) {
    sodium_memzero(c->ephemeral_private, sizeof(c->ephemeral_private));
    sodium_memzero(&c->handshake, sizeof(c->handshake));
    c->state = KESTU_SECURE_NO_SESSION;
    return false;
  }
  // The 8 bytes after the 56 of tag, version and message are zeroed so the stored KSTI is fully
  // defined.
  memset(c->ksti + 56, 0, 8);
  c->state = KESTU_SECURE_HANDSHAKING;
  c->handshake_start_ns = now;
  // Zero lets the next seal send the KSTI at once instead of waiting out the resend interval.
  c->last_ksti_ns = 0;
  return true;
}

}  // namespace

// The 20-byte header (tag, session id, counter) is the associated data, and the tag follows the
// ciphertext: a 100-byte packet becomes 136 bytes.
size_t kestu_secure_seal_data(const uint8_t key[KESTU_KEY_SIZE], uint64_t session_id, uint64_t counter,
                              const void* packet, size_t length, uint8_t* out) {
  uint8_t* cursor = out;
  memcpy(cursor, "KSTD", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
  cursor += 4;
  kestu_put_u64(&cursor, session_id);
  kestu_put_u64(&cursor, counter);
  kestu_aead_seal(key, counter, out, 20, static_cast<const uint8_t*>(packet), length, out + 20);
  return length + KESTU_SECURE_OVERHEAD;
}

kestu_secure_client* kestu_udp_secure_client(kestu_udp* endpoint, const uint8_t server_key[KESTU_KEY_SIZE]) {
  kestu_secure_client* c = endpoint->secure_client;
  if (c != nullptr) {
    // Reuse wipes the old session, keys and held packet before the new server key is pinned.
    sodium_memzero(c, sizeof(*c));
  } else {
    // sizeof of an alignas(64) type is a multiple of 64, as aligned_alloc needs.
    c = static_cast<kestu_secure_client*>(aligned_alloc(alignof(kestu_secure_client), sizeof(kestu_secure_client)));
    if (c == nullptr) return nullptr;
    memset(c, 0, sizeof(*c));
    endpoint->secure_client = c;
  }
  memcpy(c->server_key, server_key, KESTU_KEY_SIZE);
  c->state = KESTU_SECURE_NO_SESSION;
  return c;
}

void kestu_secure_client_free(kestu_secure_client* client) {
  if (client == nullptr) return;
  sodium_memzero(client, sizeof(*client));
  free(client);
}

size_t kestu_secure_client_seal(kestu_secure_client* c, const kestu_addr* to, const void* packet, size_t length,
                                uint8_t* out) {
  // An oversized packet is refused before any state changes.
  if (length > KESTU_SECURE_MAX_PACKET) return 0;
  // The first send, or one to the same peer, keeps the session; a send to another peer drops it
  // and handshakes with the new one.
  if (!c->peer_set || same_peer(*to, c->peer)) {
    c->peer = *to;
    c->peer_set = true;
    if (c->state == KESTU_SECURE_ESTABLISHED) {
      if (c->send_counter != KESTU_SECURE_LAST_COUNTER) {
        return kestu_secure_seal_data(c->send_key, c->session_id, c->send_counter++, packet, length, out);
      }
      // The last counter is never sent: a new handshake gives new keys and counters from 0.
      c->state = KESTU_SECURE_NO_SESSION;
    }
  } else {
    c->state = KESTU_SECURE_NO_SESSION;
    c->peer = *to;
  }
  uint64_t now = kestu_net_clock_ns();
  // Only a handshake in progress can go stale; an established session was sealed above.
  if (c->state == KESTU_SECURE_NO_SESSION ||
      (c->state == KESTU_SECURE_HANDSHAKING && now - c->handshake_start_ns > KESTU_SECURE_HANDSHAKE_RESTART_NS)) {
    // If the start fails, nothing is held and nothing is sent.
    if (!start_handshake(c, now)) return 0;
  }
  // Only the latest packet is held, and a 0-byte packet clears it; it goes out sealed once the
  // KSTR arrives.
  if (length > 0) memcpy(c->held, packet, length);
  c->held_length = length;
  // Paces resends: inside the interval the packet is held but nothing is sent.
  if (c->last_ksti_ns != 0 && now - c->last_ksti_ns < KESTU_SECURE_KSTI_RESEND_NS) return 0;
  // A resend repeats the same KSTI, so the server can answer it from the slot it already gave.
  memcpy(out, c->ksti, KESTU_SECURE_KSTI_SIZE);
  c->last_ksti_ns = now;
  return KESTU_SECURE_KSTI_SIZE;
}

// Sends the KSTI without the resend pacing that seal applies, restarting a stale handshake first.
size_t kestu_secure_client_handshake_now(kestu_udp* endpoint, uint8_t* out) {
  kestu_secure_client* c = endpoint->secure_client;
  if (c == nullptr || c->state != KESTU_SECURE_HANDSHAKING) return 0;
  const uint64_t now = kestu_net_clock_ns();
  if (now - c->handshake_start_ns > KESTU_SECURE_HANDSHAKE_RESTART_NS && !start_handshake(c, now)) return 0;
  memcpy(out, c->ksti, KESTU_SECURE_KSTI_SIZE);
  c->last_ksti_ns = now;
  return KESTU_SECURE_KSTI_SIZE;
}

// Prefetches one address per 64 bytes below the offset of peer, covering the fields every data
// datagram touches.
void kestu_secure_client_prefetch(const kestu_secure_client* c) {
  const auto* line = reinterpret_cast<const char*>(c);
  for (size_t at = 0; at < offsetof(kestu_secure_client, peer); at += 64) __builtin_prefetch(line + at);
}

size_t kestu_secure_client_open(kestu_secure_client* c, const uint8_t* d, size_t length, uint8_t* plaintext,
                                size_t capacity, uint8_t* reply, size_t* reply_length) {
  if (length < 4) {
    ++c->unopened;
    return 0;
  }
  if (memcmp(d, "KSTR", 4) == 0 && length == KESTU_SECURE_KSTR_SIZE && c->state == KESTU_SECURE_HANDSHAKING) {
    // A forged or stale response must leave the handshake as it was.
    kestu_noise trial = c->handshake;
    uint8_t payload[8];
    uint8_t first[KESTU_KEY_SIZE], second[KESTU_KEY_SIZE];
    // The response is an 8-byte payload, the session id, plus 48 bytes; the first key sends, which
    // is the server slot's receive key.
    bool ok = kestu_noise_read2(&trial, c->ephemeral_private, d + 4, 56, payload, first, second);
    sodium_memzero(&trial, sizeof(trial));
    if (!ok) {
      sodium_memzero(first, KESTU_KEY_SIZE);
      sodium_memzero(second, KESTU_KEY_SIZE);
      ++c->unopened;
      return 0;
    }
    const uint8_t* cursor = payload;
    c->session_id = kestu_get_u64(&cursor);
    memcpy(c->send_key, first, KESTU_KEY_SIZE);
    memcpy(c->receive_key, second, KESTU_KEY_SIZE);
    sodium_memzero(first, KESTU_KEY_SIZE);
    sodium_memzero(second, KESTU_KEY_SIZE);
    // New keys start a new counter space and an empty window.
    c->send_counter = 0;
    memset(&c->window, 0, sizeof(c->window));
    // With the handshake state wiped, a repeated KSTR is dropped below instead of opened again.
    sodium_memzero(c->ephemeral_private, sizeof(c->ephemeral_private));
    sodium_memzero(&c->handshake, sizeof(c->handshake));
    c->state = KESTU_SECURE_ESTABLISHED;
    // The held packet becomes the first KSTD, with counter 0, and reply_length is written only
    // then.
    if (c->held_length > 0) {
      *reply_length =
          kestu_secure_seal_data(c->send_key, c->session_id, c->send_counter++, c->held, c->held_length, reply);
      sodium_memzero(c->held, c->held_length);
      c->held_length = 0;
    }
    return 0;
  }
  if (memcmp(d, "KSTX", 4) == 0 && length == KESTU_SECURE_KSTX_SIZE && c->state == KESTU_SECURE_ESTABLISHED) {
    const uint8_t* cursor = d + 4;
    // Only a KSTX naming the current session ends it, so one about an older session is ignored;
    // the next seal starts a handshake.
    if (kestu_get_u64(&cursor) == c->session_id) c->state = KESTU_SECURE_NO_SESSION;
    return 0;
  }
  if (memcmp(d, "KSTD", 4) == 0 && length >= KESTU_SECURE_OVERHEAD && c->state == KESTU_SECURE_ESTABLISHED) {
    const uint8_t* cursor = d + 4;
    uint64_t session_id = kestu_get_u64(&cursor);
    uint64_t counter = kestu_get_u64(&cursor);
    size_t n = length - KESTU_SECURE_OVERHEAD;
    // A datagram seen before opened then.
    if (session_id == c->session_id && capacity >= n && !kestu_replay_fresh(&c->window, counter)) return 0;
    if (session_id != c->session_id || capacity < n ||
        !kestu_aead_open(c->receive_key, counter, d, 20, d + 20, length - 20, plaintext)) {
      ++c->unopened;
      return 0;
    }
    // The window moves only after the tag verified, so a forgery cannot use up a counter.
    kestu_replay_mark(&c->window, counter);
    return n;
  }
  // A handshake answer sent twice opened the first time.
  if (memcmp(d, "KSTR", 4) == 0 && length == KESTU_SECURE_KSTR_SIZE && c->state == KESTU_SECURE_ESTABLISHED) return 0;
  // Counted here: an unknown tag, a wrong size, or a tag arriving in the wrong state.
  ++c->unopened;
  return 0;
}

// A null client reads as 0.
uint64_t kestu_secure_client_unopened(const kestu_secure_client* c) { return c != nullptr ? c->unopened : 0; }
