#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "game/foundation/encoding.h"
#include "net/clock.h"
#include "net/keys.h"
#include "net/random.h"
#include "net/secure.h"
#include "net/secure_internal.h"

namespace {

constexpr uint64_t kSlotMask = KESTU_SECURE_SESSION_SLOTS - 1;
static_assert((KESTU_SECURE_SESSION_SLOTS & kSlotMask) == 0 &&
              KESTU_SECURE_SESSION_SLOTS == 1u << KESTU_SECURE_SLOT_BITS);

bool slot_reusable(const kestu_secure_session& s, int64_t now) {
  if (s.session_id == 0) return true;
  int64_t idle = now - s.last_activity_ms;
  return s.data_seen ? idle > KESTU_SECURE_IDLE_WITH_DATA_MS : idle > KESTU_SECURE_IDLE_WITHOUT_DATA_MS;
}

size_t open_data(kestu_secure_server* server, kestu_addr* sender, const uint8_t* d, size_t length, uint8_t* plaintext,
                 size_t capacity, uint8_t* reply, size_t* reply_length) {
  const uint8_t* cursor = d + 4;
  uint64_t session_id = kestu_get_u64(&cursor);
  uint64_t counter = kestu_get_u64(&cursor);
  kestu_secure_session& slot = server->slots[session_id & kSlotMask];
  if (session_id == 0 || slot.session_id != session_id) {
    uint8_t* out = reply;
    memcpy(out, "KSTX", 4);
    out += 4;
    kestu_put_u64(&out, session_id);
    *reply_length = KESTU_SECURE_KSTX_SIZE;
    server->unknown += 1;
    return 0;
  }
  if (!kestu_replay_fresh(&slot.window, counter)) {
    server->replays += 1;
    return 0;
  }
  size_t n = length - KESTU_SECURE_OVERHEAD;
  if (capacity < n || !kestu_aead_open(slot.receive_key, counter, d, 20, d + 20, length - 20, plaintext)) {
    server->bad += 1;
    return 0;
  }
  // The window moves only after the tag verified, so a forgery cannot burn a counter.
  kestu_replay_mark(&slot.window, counter);
  slot.data_seen = true;
  slot.last_activity_ms = kestu_net_clock_ms();
  sender->session = session_id;
  return n;
}

void answer_handshake(kestu_secure_server* server, const uint8_t* d, uint8_t* reply, size_t* reply_length) {
  kestu_noise noise;
  uint8_t client_ephemeral[32];
  kestu_noise_init(&noise, kestu_secure_prologue, sizeof(kestu_secure_prologue), server->static_public);
  if (!kestu_noise_read1(&noise, server->static_private, d + 8, 48, client_ephemeral, nullptr)) {
    sodium_memzero(&noise, sizeof(noise));
    server->bad += 1;
    return;
  }
  uint8_t ephemeral[32];
  uint8_t random_id[8];
  kestu_random_or_die(ephemeral, sizeof(ephemeral));
  kestu_random_or_die(random_id, sizeof(random_id));
  const uint8_t* rc = random_id;
  uint64_t r = kestu_get_u64(&rc);

  int64_t now = kestu_net_clock_ms();
  uint32_t index = KESTU_SECURE_SESSION_SLOTS;
  for (uint32_t i = 0; i < KESTU_SECURE_SESSION_SLOTS; ++i) {
    uint32_t candidate = (server->cursor + i) & uint32_t(kSlotMask);
    if (slot_reusable(server->slots[candidate], now)) {
      index = candidate;
      break;
    }
  }
  if (index == KESTU_SECURE_SESSION_SLOTS) {
    sodium_memzero(ephemeral, sizeof(ephemeral));
    sodium_memzero(&noise, sizeof(noise));
    server->full += 1;
    return;
  }
  server->cursor = (index + 1) & uint32_t(kSlotMask);

  uint64_t session_id = (r << KESTU_SECURE_SLOT_BITS) | index;
  // No id may be 0, and its low bits must keep naming the slot.
  if ((session_id >> KESTU_SECURE_SLOT_BITS) == 0) session_id |= uint64_t(1) << 40;

  uint8_t payload[8];
  uint8_t* pc = payload;
  kestu_put_u64(&pc, session_id);
  kestu_secure_session& slot = server->slots[index];
  sodium_memzero(&slot, sizeof(slot));
  memcpy(reply, "KSTR", 4);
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
  slot.last_activity_ms = now;
  server->handshakes += 1;
  *reply_length = 4 + written;
}

}  // namespace

kestu_secure_server* kestu_secure_server_create(const uint8_t static_private[32]) {
  auto* server = static_cast<kestu_secure_server*>(calloc(1, sizeof(kestu_secure_server)));
  if (server == nullptr) return nullptr;
  server->slots = static_cast<kestu_secure_session*>(calloc(KESTU_SECURE_SESSION_SLOTS, sizeof(kestu_secure_session)));
  if (server->slots == nullptr) {
    free(server);
    return nullptr;
  }
  memcpy(server->static_private, static_private, 32);
  kestu_key_public(server->static_private, server->static_public);
  return server;
}

void kestu_secure_server_destroy(kestu_secure_server* server) {
  if (server == nullptr) return;
  sodium_memzero(server->slots, sizeof(kestu_secure_session) * KESTU_SECURE_SESSION_SLOTS);
  free(server->slots);
  sodium_memzero(server, sizeof(*server));
  free(server);
}

void kestu_secure_server_public_key(const kestu_secure_server* server, uint8_t public_key[32]) {
  memcpy(public_key, server->static_public, 32);
}

void kestu_secure_server_stats(const kestu_secure_server* server, kestu_secure_counters* out) {
  out->handshakes = server->handshakes;
  out->bad = server->bad;
  out->replays = server->replays;
  out->unknown = server->unknown;
  out->full = server->full;
  out->live = 0;
  int64_t now = kestu_net_clock_ms();
  for (uint32_t i = 0; i < KESTU_SECURE_SESSION_SLOTS; ++i) {
    const kestu_secure_session& s = server->slots[i];
    if (s.session_id != 0 && now - s.last_activity_ms < KESTU_SECURE_IDLE_WITH_DATA_MS) out->live += 1;
  }
}

size_t kestu_secure_server_seal(kestu_secure_server* server, const kestu_addr* to, const void* packet, size_t length,
                                uint8_t* out) {
  if (to->session == 0 || length > KESTU_SECURE_MAX_PACKET) return 0;
  kestu_secure_session& slot = server->slots[to->session & kSlotMask];
  if (slot.session_id != to->session) return 0;
  return kestu_secure_seal_data(slot.send_key, slot.session_id, slot.send_counter++, packet, length, out);
}

size_t kestu_secure_server_open(kestu_secure_server* server, kestu_addr* sender, const uint8_t* d, size_t length,
                                uint8_t* plaintext, size_t capacity, uint8_t* reply, size_t* reply_length) {
  if (length < 4) return 0;
  if (memcmp(d, "KSTD", 4) == 0 && length >= KESTU_SECURE_OVERHEAD) {
    return open_data(server, sender, d, length, plaintext, capacity, reply, reply_length);
  }
  if (memcmp(d, "KSTI", 4) == 0 && length >= KESTU_SECURE_KSTI_SIZE) {
    const uint8_t* cursor = d + 4;
    if (kestu_get_u32(&cursor) == 1) answer_handshake(server, d, reply, reply_length);
  }
  return 0;
}
