// The server side of the secure transport: answering handshakes into session slots and opening data datagrams
// against each session's replay window, and its counters. Which slot a handshake takes, which source and site it
// counts against, whether its site's budget lets it in before any key work, and which slots are idle or live are
// the admission tables' (net/secure_admission.cpp): a KSTI resent from the same source and port is answered from its
// slot, a new one only after its site's budget allows it, and a live slot goes only to a site holding fewer than the
// largest past its protected share.
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "game/foundation/encoding.h"
#include "net/clock.h"
#include "net/keys.h"
#include "net/random.h"
#include "net/secure.h"
#include "net/secure_admission.h"
#include "net/secure_internal.h"
#include "net/udp.h"

namespace {

constexpr uint64_t kSlotMask = KESTU_SECURE_SESSION_SLOTS - 1;
static_assert((KESTU_SECURE_SESSION_SLOTS & kSlotMask) == 0 &&
              KESTU_SECURE_SESSION_SLOTS == 1u << KESTU_SECURE_SLOT_BITS);
constexpr size_t kInitiation = sizeof(kestu_secure_session::initiation);
constexpr int32_t kNone = -1;

// ---- Datagrams ----------------------------------------------------------------------------------

size_t open_data(kestu_secure_server* server, kestu_addr* sender, const uint8_t* d, size_t length, uint8_t* plaintext,
                 size_t capacity, uint8_t* reply, size_t* reply_length, kestu_secure_outcome* outcome) {
  const uint8_t* cursor = d + 4;
  uint64_t session_id = kestu_get_u64(&cursor);
  uint64_t counter = kestu_get_u64(&cursor);
  kestu_secure_session& slot = server->slots[session_id & kSlotMask];
  if (session_id == 0 || slot.session_id != session_id) {
    uint8_t* out = reply;
    memcpy(out, "KSTX", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
    out += 4;
    kestu_put_u64(&out, session_id);
    *reply_length = KESTU_SECURE_KSTX_SIZE;
    server->unknown += 1;
    *outcome = KESTU_SECURE_DATA_UNKNOWN;
    return 0;
  }
  *outcome = KESTU_SECURE_DATA_REFUSED;
  if (!kestu_replay_fresh(&slot.window, counter)) {
    server->replays += 1;
    return 0;
  }
  size_t n = length - KESTU_SECURE_OVERHEAD;
  if (capacity < n || !kestu_aead_open(slot.receive_key, counter, d, 20, d + 20, length - 20, plaintext)) {
    server->bad += 1;
    return 0;
  }
  *outcome = KESTU_SECURE_DATA_OPENED;
  // The window moves only after the tag verified, so a forgery cannot burn a counter.
  kestu_replay_mark(&slot.window, counter);
  kestu_secure_slot_active(server, uint32_t(session_id & kSlotMask), kestu_net_clock_ms());
  sender->session = session_id;
  return n;
}

// A fresh session id naming the slot: random above the slot's index.
uint64_t new_session_id(uint32_t index) {
  uint8_t random_id[8];
  kestu_random_or_die(random_id, sizeof(random_id));
  const uint8_t* rc = random_id;
  uint64_t session_id = (kestu_get_u64(&rc) << KESTU_SECURE_SLOT_BITS) | index;
  // No id may be 0, and its low bits must keep naming the slot.
  if ((session_id >> KESTU_SECURE_SLOT_BITS) == 0) session_id |= uint64_t(1) << 40;
  return session_id;
}

void answer_handshake(kestu_secure_server* server, kestu_addr* sender, const uint8_t origin[16], const uint8_t* d,
                      uint8_t* reply, size_t* reply_length, kestu_secure_outcome* outcome) {
  const uint8_t* message = d + 8;
  uint8_t source[16];
  kestu_addr_source(origin, source);
  const uint16_t port_be = sender->socket_address.port_be;
  int64_t now = kestu_net_clock_ms();
  kestu_secure_expire_idle(server, now);
  int32_t repeated = kestu_secure_repeated_initiation(server, source, port_be, message);
  if (repeated != kNone) {
    memcpy(reply, server->slots[repeated].response, KESTU_SECURE_KSTR_SIZE);
    *reply_length = KESTU_SECURE_KSTR_SIZE;
    *outcome = KESTU_SECURE_HANDSHAKE_AGAIN;
    return;
  }
  if (!kestu_secure_budget_take(server, source, now)) {
    *outcome = KESTU_SECURE_HANDSHAKE_LIMITED;
    return;
  }
  *outcome = KESTU_SECURE_HANDSHAKE_BAD;

  kestu_noise noise;
  uint8_t client_ephemeral[KESTU_KEY_SIZE];
  kestu_noise_init(&noise, kestu_secure_prologue, sizeof(kestu_secure_prologue), server->static_public);
  if (!kestu_noise_read1(&noise, server->static_private, message, kInitiation, client_ephemeral, nullptr)) {
    sodium_memzero(&noise, sizeof(noise));
    server->bad += 1;
    return;
  }
  int32_t found = kestu_secure_slot_for_handshake(server, source, now);
  if (found == kNone) {
    sodium_memzero(&noise, sizeof(noise));
    *outcome = KESTU_SECURE_HANDSHAKE_FULL;
    return;
  }
  uint32_t index = uint32_t(found);
  uint8_t ephemeral[KESTU_KEY_SIZE];
  kestu_random_or_die(ephemeral, sizeof(ephemeral));
  const uint64_t session_id = new_session_id(index);

  uint8_t payload[8];
  uint8_t* pc = payload;
  kestu_put_u64(&pc, session_id);
  kestu_secure_clear_slot(server, index);
  kestu_secure_session& slot = server->slots[index];
  memcpy(reply, "KSTR", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
  size_t written =
      kestu_noise_write2(&noise, ephemeral, client_ephemeral, payload, 8, reply + 4, slot.receive_key, slot.send_key);
  sodium_memzero(ephemeral, sizeof(ephemeral));
  sodium_memzero(&noise, sizeof(noise));
  if (written != 56) {
    sodium_memzero(&slot, sizeof(slot));
    server->bad += 1;
    return;
  }
  slot.session_id = session_id;
  memcpy(slot.response, reply, KESTU_SECURE_KSTR_SIZE);
  kestu_secure_slot_answered(server, index, source, port_be, message, now);
  server->handshakes += 1;
  *reply_length = 4 + written;
  *outcome = KESTU_SECURE_HANDSHAKE_NEW;
  sender->session = session_id;
}

}  // namespace

kestu_secure_server* kestu_secure_server_create(const uint8_t static_private[KESTU_KEY_SIZE]) {
  auto* server = static_cast<kestu_secure_server*>(calloc(1, sizeof(kestu_secure_server)));
  if (server == nullptr) return nullptr;
  server->slots = static_cast<kestu_secure_session*>(calloc(KESTU_SECURE_SESSION_SLOTS, sizeof(kestu_secure_session)));
  server->admission = static_cast<kestu_secure_admission*>(calloc(1, sizeof(kestu_secure_admission)));
  if (server->slots == nullptr || server->admission == nullptr) {
    free(server->slots);
    free(server->admission);
    free(server);
    return nullptr;
  }
  kestu_secure_admission_init(server->admission);
  memcpy(server->static_private, static_private, KESTU_KEY_SIZE);
  kestu_key_public(server->static_private, server->static_public);
  return server;
}

void kestu_secure_server_destroy(kestu_secure_server* server) {
  if (server == nullptr) return;
  sodium_memzero(server->slots, sizeof(kestu_secure_session) * KESTU_SECURE_SESSION_SLOTS);
  free(server->slots);
  sodium_memzero(server->admission, sizeof(kestu_secure_admission));
  free(server->admission);
  sodium_memzero(server, sizeof(*server));
  free(server);
}

void kestu_secure_server_public_key(const kestu_secure_server* server, uint8_t public_key[KESTU_KEY_SIZE]) {
  memcpy(public_key, server->static_public, KESTU_KEY_SIZE);
}

void kestu_secure_server_stats(const kestu_secure_server* server, kestu_secure_counters* out) {
  out->handshakes = server->handshakes;
  out->bad = server->bad;
  out->replays = server->replays;
  out->unknown = server->unknown;
  out->full = server->full;
  out->limited = server->limited;
  out->recent = 0;
  int64_t now = kestu_net_clock_ms();
  for (uint32_t i = 0; i < KESTU_SECURE_SESSION_SLOTS; ++i) {
    const kestu_secure_session& s = server->slots[i];
    if (s.session_id != 0 && now - s.last_activity_ms < KESTU_SECURE_IDLE_WITH_DATA_MS) out->recent += 1;
  }
}

size_t kestu_secure_server_seal(kestu_secure_server* server, const kestu_addr* to, const void* packet, size_t length,
                                uint8_t* out) {
  if (to->session == 0 || length > KESTU_SECURE_MAX_PACKET) return 0;
  kestu_secure_session& slot = server->slots[to->session & kSlotMask];
  if (slot.session_id != to->session) return 0;
  // The last counter is never used; the client hears KSTX and handshakes again.
  if (slot.send_counter == KESTU_SECURE_LAST_COUNTER) {
    kestu_secure_clear_slot(server, uint32_t(to->session & kSlotMask));
    return 0;
  }
  return kestu_secure_seal_data(slot.send_key, slot.session_id, slot.send_counter++, packet, length, out);
}

size_t kestu_secure_server_open(kestu_secure_server* server, kestu_addr* sender, const uint8_t origin[16],
                                const uint8_t* d, size_t length, uint8_t* plaintext, size_t capacity, uint8_t* reply,
                                size_t* reply_length, kestu_secure_outcome* outcome) {
  if (length < 4) return 0;
  if (memcmp(d, "KSTD", 4) == 0 && length >= KESTU_SECURE_OVERHEAD) {
    return open_data(server, sender, d, length, plaintext, capacity, reply, reply_length, outcome);
  }
  if (memcmp(d, "KSTI", 4) == 0 && length >= KESTU_SECURE_KSTI_SIZE) {
    const uint8_t* cursor = d + 4;
    if (kestu_get_u32(&cursor) == 1) answer_handshake(server, sender, origin, d, reply, reply_length, outcome);
  }
  return 0;
}
