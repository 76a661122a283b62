// The server side of the secure transport: answering handshakes into session slots, reusing idle slots,
// opening data datagrams against each session's replay window, and its counters.
//
// Slots are shared out between sources (kestu_addr_source: an IPv4 address or an IPv6 /64), so that a few
// flooding peers cannot lock everyone else out. Half-open slots (answered, no data seen yet) are kept oldest
// first and slots with data least recently active first, overall and per source. A KSTI resent from the same
// source and port is answered again from its slot; a source holding 256 half-open slots gives up its own oldest;
// a source past its cap of slots with data gives up its least recently active one.
//
// A slot is live when a data datagram opened on it in the last 5 s: a client connecting, logging in, syncing or in
// a room sends one at least every 500 ms (at the login screen it holds no session and sends nothing). A handshake
// never takes a live slot, so players stay in whatever floods. At a full table it takes, in this order: the least
// recently active idle slot of the source holding the most, when that source holds more than the asker will with
// it (max-min fairness); otherwise the least recently active idle slot of any source; nothing only when every slot
// is live. To have newcomers refused, a flooder must keep all 16,384 slots live: a sealed datagram on each within
// every 5 s, 3,277 a second, on sessions completed from addresses that receive the answers, from at least two
// sources (each holds at most 8,192 with data). Out of reach of any such rule stays a table of 16,384 live slots
// from as many sources: players who fill it leave nothing to answer with either.
// Slots idle past their time leave the lists when a handshake comes, so a handshake never scans the table.
// Before any key work a new handshake takes one from its source's budget (buckets by keyed hash of the source,
// KESTU_SECURE_HANDSHAKES_PER_SECOND after a burst), so a flood from a few sources costs a few thousand key
// exchanges a second, and players' datagrams do not wait behind it; a resent KSTI is answered from its slot first.
#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "game/foundation/encoding.h"
#include "net/clock.h"
#include "net/keys.h"
#include "net/random.h"
#include "net/secure.h"
#include "net/secure_internal.h"
#include "net/udp.h"

namespace {

constexpr uint64_t kSlotMask = KESTU_SECURE_SESSION_SLOTS - 1;
static_assert((KESTU_SECURE_SESSION_SLOTS & kSlotMask) == 0 &&
              KESTU_SECURE_SESSION_SLOTS == 1u << KESTU_SECURE_SLOT_BITS);
constexpr uint32_t kSourceMask = KESTU_SECURE_SOURCE_ENTRIES - 1;
static_assert((KESTU_SECURE_SOURCE_ENTRIES & kSourceMask) == 0 &&
              KESTU_SECURE_SOURCE_ENTRIES > KESTU_SECURE_SESSION_SLOTS);
static_assert(crypto_shorthash_KEYBYTES == sizeof(kestu_secure_server::source_key));
constexpr size_t kInitiation = sizeof(kestu_secure_session::initiation);
constexpr int32_t kNone = -1;

// ---- Sources ---------------------------------------------------------------------------------

uint32_t source_home(const kestu_secure_server* server, const uint8_t source[16]) {
  uint8_t h[crypto_shorthash_BYTES];
  crypto_shorthash(h, source, 16, server->source_key);
  const uint8_t* cursor = h;
  return kestu_get_u32(&cursor) & kSourceMask;
}

uint32_t source_total(const kestu_secure_source& e) { return e.half_open.count + e.data.count; }
bool source_free(const kestu_secure_source& e) { return source_total(e) == 0; }

// The entry that holds the source, or the free entry where it would go. The
// table has more entries than there are slots, so a free entry always exists.
uint32_t source_find(const kestu_secure_server* server, const uint8_t source[16]) {
  for (uint32_t i = source_home(server, source);; i = (i + 1) & kSourceMask) {
    const kestu_secure_source& e = server->sources[i];
    if (source_free(e) || memcmp(e.source, source, 16) == 0) return i;
  }
}

// The lists of sources by the number of slots they hold. An entry leaves its
// count's list before the count changes and joins the new count's after.
void holding_leave(kestu_secure_server* server, uint32_t at) {
  kestu_secure_source& e = server->sources[at];
  (e.same_prev != kNone ? server->sources[e.same_prev].same_next : server->holding[source_total(e)]) = e.same_next;
  if (e.same_next != kNone) server->sources[e.same_next].same_prev = e.same_prev;
}

void holding_join(kestu_secure_server* server, uint32_t at) {
  kestu_secure_source& e = server->sources[at];
  uint32_t n = source_total(e);
  e.same_prev = kNone;
  e.same_next = server->holding[n];
  if (e.same_next != kNone) server->sources[e.same_next].same_prev = int32_t(at);
  server->holding[n] = int32_t(at);
  if (n > server->most_held) server->most_held = n;
}

// The number of slots the largest source holds. most_held never falls below
// it and rises one at a time with it, so lowering it here, only when asked,
// costs no more than those rises did; lowering it on every leave could walk
// down thousands of empty counts each time the one largest source moves a slot.
uint32_t largest_held(kestu_secure_server* server) {
  while (server->most_held > 0 && server->holding[server->most_held] == kNone) server->most_held -= 1;
  return server->most_held;
}

// Frees an entry and moves later entries of its probe run back, so that every
// lookup still reaches its entry without meeting a gap.
void source_remove(kestu_secure_server* server, uint32_t hole) {
  kestu_secure_source* t = server->sources;
  t[hole] = kestu_secure_source{};
  for (uint32_t j = (hole + 1) & kSourceMask; !source_free(t[j]); j = (j + 1) & kSourceMask) {
    uint32_t home = t[j].home;
    // The entry at j may fill the hole when its home does not lie in (hole, j], wrapping.
    bool home_between = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (home_between) continue;
    t[hole] = t[j];
    t[j] = kestu_secure_source{};
    // Its neighbours among the sources of the same count follow it.
    kestu_secure_source& moved = t[hole];
    (moved.same_prev != kNone ? t[moved.same_prev].same_next : server->holding[source_total(moved)]) = int32_t(hole);
    if (moved.same_next != kNone) t[moved.same_next].same_prev = int32_t(hole);
    hole = j;
  }
}

// ---- Lists ----------------------------------------------------------------------------------------

kestu_secure_source_list& source_list(kestu_secure_source& e, uint8_t list) {
  return list == KESTU_SECURE_LIST_HALF_OPEN ? e.half_open : e.data;
}

void set_free(kestu_secure_server* server, uint32_t index, bool free) {
  uint64_t bit = uint64_t(1) << (index % 64);
  uint64_t& word = server->free_slots[index / 64];
  word = free ? word | bit : word & ~bit;
}

// The ends of the list of every slot of the kind.
int32_t& oldest_of(kestu_secure_server* server, uint8_t list) {
  return list == KESTU_SECURE_LIST_HALF_OPEN ? server->oldest_half_open : server->least_active;
}
int32_t& newest_of(kestu_secure_server* server, uint8_t list) {
  return list == KESTU_SECURE_LIST_HALF_OPEN ? server->newest_half_open : server->most_active;
}

// Appends the slot as the newest of its list and of its source's.
void link_slot(kestu_secure_server* server, uint32_t index, uint8_t list) {
  kestu_secure_session& slot = server->slots[index];
  int32_t i = int32_t(index);
  slot.list = list;
  slot.older = newest_of(server, list);
  slot.newer = kNone;
  if (slot.older != kNone) server->slots[slot.older].newer = i;
  if (oldest_of(server, list) == kNone) oldest_of(server, list) = i;
  newest_of(server, list) = i;
  set_free(server, index, false);
  server->held += 1;

  uint32_t at = source_find(server, slot.source);
  kestu_secure_source& e = server->sources[at];
  if (source_free(e)) {
    memcpy(e.source, slot.source, 16);
    e.home = source_home(server, slot.source);
    e.half_open = e.data = kestu_secure_source_list{0, kNone, kNone};
  } else {
    holding_leave(server, at);
  }
  kestu_secure_source_list& l = source_list(e, list);
  l.count += 1;
  slot.source_older = l.newest;
  slot.source_newer = kNone;
  if (slot.source_older != kNone) server->slots[slot.source_older].source_newer = i;
  if (l.oldest == kNone) l.oldest = i;
  l.newest = i;
  holding_join(server, at);
}

void unlink_slot(kestu_secure_server* server, uint32_t index) {
  kestu_secure_session& slot = server->slots[index];
  if (slot.list == KESTU_SECURE_LIST_NONE) return;
  (slot.older != kNone ? server->slots[slot.older].newer : oldest_of(server, slot.list)) = slot.newer;
  (slot.newer != kNone ? server->slots[slot.newer].older : newest_of(server, slot.list)) = slot.older;
  set_free(server, index, true);
  server->held -= 1;

  uint32_t at = source_find(server, slot.source);
  kestu_secure_source& e = server->sources[at];
  holding_leave(server, at);
  kestu_secure_source_list& l = source_list(e, slot.list);
  (slot.source_older != kNone ? server->slots[slot.source_older].source_newer : l.oldest) = slot.source_newer;
  (slot.source_newer != kNone ? server->slots[slot.source_newer].source_older : l.newest) = slot.source_older;
  l.count -= 1;
  slot.list = KESTU_SECURE_LIST_NONE;
  if (source_free(e)) {
    source_remove(server, at);
  } else {
    holding_join(server, at);
  }
}

void clear_slot(kestu_secure_server* server, uint32_t index) {
  unlink_slot(server, index);
  sodium_memzero(&server->slots[index], sizeof(kestu_secure_session));
}

// Data was accepted on the slot: it becomes the most recently active, and a
// source past its cap gives up its least recently active slot.
void slot_active(kestu_secure_server* server, uint32_t index) {
  kestu_secure_session& slot = server->slots[index];
  if (slot.list == KESTU_SECURE_LIST_DATA && server->most_active == int32_t(index)) return;
  unlink_slot(server, index);
  link_slot(server, index, KESTU_SECURE_LIST_DATA);
  const kestu_secure_source& e = server->sources[source_find(server, slot.source)];
  if (e.data.count > KESTU_SECURE_DATA_PER_SOURCE) clear_slot(server, uint32_t(e.data.oldest));
}

// Slots idle past their time leave the lists and count as free; they keep
// their session until a handshake takes them, as the slot reuse rule wants.
void expire_idle(kestu_secure_server* server, int64_t now) {
  while (server->oldest_half_open != kNone) {
    uint32_t oldest = uint32_t(server->oldest_half_open);
    if (now - server->slots[oldest].last_activity_ms <= KESTU_SECURE_IDLE_WITHOUT_DATA_MS) break;
    unlink_slot(server, oldest);
  }
  while (server->least_active != kNone) {
    uint32_t oldest = uint32_t(server->least_active);
    if (now - server->slots[oldest].last_activity_ms <= KESTU_SECURE_IDLE_WITH_DATA_MS) break;
    unlink_slot(server, oldest);
  }
}

// The slot of an earlier KSTI with the same handshake message from the same source and port, or kNone.
int32_t repeated_initiation(const kestu_secure_server* server, const uint8_t source[16], uint16_t port_be,
                            const uint8_t* message) {
  const kestu_secure_source& e = server->sources[source_find(server, source)];
  if (e.half_open.count == 0) return kNone;
  for (int32_t i = e.half_open.newest; i != kNone; i = server->slots[i].source_older) {
    const kestu_secure_session& s = server->slots[i];
    if (s.port_be == port_be && memcmp(s.initiation, message, kInitiation) == 0) return i;
  }
  return kNone;
}

// The first free slot from the cursor on, wrapping; there must be one.
uint32_t next_free(const kestu_secure_server* server) {
  constexpr uint32_t kWords = KESTU_SECURE_SESSION_SLOTS / 64;
  uint32_t word = server->cursor / 64;
  uint64_t bits = server->free_slots[word] & (~uint64_t(0) << (server->cursor % 64));
  // One word more than there are: the cursor's own word again, for the slots before the cursor.
  for (uint32_t i = 0; i <= kWords && bits == 0; ++i) {
    word = (word + 1) % kWords;
    bits = server->free_slots[word];
  }
  return word * 64 + uint32_t(std::countr_zero(bits));
}

// A slot with data opened on it within the last KESTU_SECURE_LIVE_MS; half-open slots never are.
bool slot_live(const kestu_secure_session& slot, int64_t now) {
  return slot.list == KESTU_SECURE_LIST_DATA && now - slot.last_activity_ms <= KESTU_SECURE_LIVE_MS;
}

// The less recently active of the oldest half-open slot and the least active
// slot with data of the same lists, leaving out a live one; kNone when neither
// is idle. Each list is oldest first, so its first slot is its best.
int32_t least_active_idle(const kestu_secure_session* slots, int32_t half_open, int32_t data, int64_t now) {
  if (data != kNone && slot_live(slots[data], now)) data = kNone;
  if (data == kNone) return half_open;
  if (half_open == kNone) return data;
  return slots[half_open].last_activity_ms <= slots[data].last_activity_ms ? half_open : data;
}

// The slot a new handshake from the source takes, or kNone when the table is full of live slots.
int32_t slot_for_handshake(kestu_secure_server* server, const uint8_t source[16], int64_t now) {
  const kestu_secure_source& e = server->sources[source_find(server, source)];
  if (e.half_open.count >= KESTU_SECURE_HALF_OPEN_PER_SOURCE) return e.half_open.oldest;
  if (server->held < KESTU_SECURE_SESSION_SLOTS) return int32_t(next_free(server));
  server->full += 1;
  // Max-min fairness first: taking from a source that would then hold fewer
  // than the asker would only move the shortage around.
  const uint32_t most = largest_held(server);
  if (most > source_total(e) + 1) {
    const kestu_secure_source& largest = server->sources[server->holding[most]];
    int32_t idle = least_active_idle(server->slots, largest.half_open.oldest, largest.data.oldest, now);
    if (idle != kNone) return idle;
  }
  return least_active_idle(server->slots, server->oldest_half_open, server->least_active, now);
}

// ---- Handshake budget ------------------------------------------------------------------------

constexpr uint32_t kBudgetMask = KESTU_SECURE_BUDGET_ENTRIES - 1;
static_assert((KESTU_SECURE_BUDGET_ENTRIES & kBudgetMask) == 0);
constexpr int64_t kHandshakeCost = 1000;  // a handshake, in the units the buckets count

// Takes a handshake from the source's bucket; false, taking nothing, when it
// is empty. A bucket gains KESTU_SECURE_HANDSHAKES_PER_SECOND units a
// millisecond, so a full one is one whose time has come.
bool budget_take(kestu_secure_server* server, const uint8_t source[16], int64_t now) {
  int64_t& full_at = server->handshake_budget[source_home(server, source) & kBudgetMask];
  const int64_t at = now * KESTU_SECURE_HANDSHAKES_PER_SECOND;
  const int64_t after = std::max(full_at, at) + kHandshakeCost;
  if (after > at + KESTU_SECURE_HANDSHAKE_BURST * kHandshakeCost) return false;
  full_at = after;
  return true;
}

// ---- Datagrams ----------------------------------------------------------------------------------

size_t open_data(kestu_secure_server* server, kestu_addr* sender, const uint8_t* d, size_t length, uint8_t* plaintext,
                 size_t capacity, uint8_t* reply, size_t* reply_length) {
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
  slot_active(server, uint32_t(session_id & kSlotMask));
  sender->session = session_id;
  return n;
}

void answer_handshake(kestu_secure_server* server, const kestu_addr& sender, const uint8_t origin[16], const uint8_t* d,
                      uint8_t* reply, size_t* reply_length) {
  const uint8_t* message = d + 8;
  uint8_t source[16];
  kestu_addr_source(origin, source);
  const uint16_t port_be = sender.socket_address.port_be;
  int64_t now = kestu_net_clock_ms();
  expire_idle(server, now);
  int32_t repeated = repeated_initiation(server, source, port_be, message);
  if (repeated != kNone) {
    memcpy(reply, server->slots[repeated].response, KESTU_SECURE_KSTR_SIZE);
    *reply_length = KESTU_SECURE_KSTR_SIZE;
    return;
  }
  if (!budget_take(server, source, now)) {
    server->limited += 1;
    return;
  }

  kestu_noise noise;
  uint8_t client_ephemeral[KESTU_KEY_SIZE];
  kestu_noise_init(&noise, kestu_secure_prologue, sizeof(kestu_secure_prologue), server->static_public);
  if (!kestu_noise_read1(&noise, server->static_private, message, kInitiation, client_ephemeral, nullptr)) {
    sodium_memzero(&noise, sizeof(noise));
    server->bad += 1;
    return;
  }
  int32_t found = slot_for_handshake(server, source, now);
  if (found == kNone) {
    sodium_memzero(&noise, sizeof(noise));
    return;
  }
  uint32_t index = uint32_t(found);
  uint8_t ephemeral[KESTU_KEY_SIZE];
  uint8_t random_id[8];
  kestu_random_or_die(ephemeral, sizeof(ephemeral));
  kestu_random_or_die(random_id, sizeof(random_id));
  const uint8_t* rc = random_id;
  uint64_t r = kestu_get_u64(&rc);
  server->cursor = (index + 1) & uint32_t(kSlotMask);

  uint64_t session_id = (r << KESTU_SECURE_SLOT_BITS) | index;
  // No id may be 0, and its low bits must keep naming the slot.
  if ((session_id >> KESTU_SECURE_SLOT_BITS) == 0) session_id |= uint64_t(1) << 40;

  uint8_t payload[8];
  uint8_t* pc = payload;
  kestu_put_u64(&pc, session_id);
  clear_slot(server, index);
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
  slot.last_activity_ms = now;
  memcpy(slot.initiation, message, kInitiation);
  memcpy(slot.source, source, 16);
  slot.port_be = port_be;
  memcpy(slot.response, reply, KESTU_SECURE_KSTR_SIZE);
  link_slot(server, index, KESTU_SECURE_LIST_HALF_OPEN);
  server->handshakes += 1;
  *reply_length = 4 + written;
}

}  // namespace

kestu_secure_server* kestu_secure_server_create(const uint8_t static_private[KESTU_KEY_SIZE]) {
  auto* server = static_cast<kestu_secure_server*>(calloc(1, sizeof(kestu_secure_server)));
  if (server == nullptr) return nullptr;
  server->slots = static_cast<kestu_secure_session*>(calloc(KESTU_SECURE_SESSION_SLOTS, sizeof(kestu_secure_session)));
  server->sources = static_cast<kestu_secure_source*>(calloc(KESTU_SECURE_SOURCE_ENTRIES, sizeof(kestu_secure_source)));
  if (server->slots == nullptr || server->sources == nullptr) {
    free(server->slots);
    free(server->sources);
    free(server);
    return nullptr;
  }
  server->oldest_half_open = server->newest_half_open = kNone;
  server->least_active = server->most_active = kNone;
  memset(server->free_slots, 0xFF, sizeof(server->free_slots));
  for (int32_t& first : server->holding) first = kNone;
  kestu_random_or_die(server->source_key, sizeof(server->source_key));
  memcpy(server->static_private, static_private, KESTU_KEY_SIZE);
  kestu_key_public(server->static_private, server->static_public);
  return server;
}

void kestu_secure_server_destroy(kestu_secure_server* server) {
  if (server == nullptr) return;
  sodium_memzero(server->slots, sizeof(kestu_secure_session) * KESTU_SECURE_SESSION_SLOTS);
  free(server->slots);
  sodium_memzero(server->sources, sizeof(kestu_secure_source) * KESTU_SECURE_SOURCE_ENTRIES);
  free(server->sources);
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
  // The last counter is never used; the client hears KSTX and handshakes again.
  if (slot.send_counter == KESTU_SECURE_LAST_COUNTER) {
    clear_slot(server, uint32_t(to->session & kSlotMask));
    return 0;
  }
  return kestu_secure_seal_data(slot.send_key, slot.session_id, slot.send_counter++, packet, length, out);
}

size_t kestu_secure_server_open(kestu_secure_server* server, kestu_addr* sender, const uint8_t origin[16],
                                const uint8_t* d, size_t length, uint8_t* plaintext, size_t capacity, uint8_t* reply,
                                size_t* reply_length) {
  if (length < 4) return 0;
  if (memcmp(d, "KSTD", 4) == 0 && length >= KESTU_SECURE_OVERHEAD) {
    return open_data(server, sender, d, length, plaintext, capacity, reply, reply_length);
  }
  if (memcmp(d, "KSTI", 4) == 0 && length >= KESTU_SECURE_KSTI_SIZE) {
    const uint8_t* cursor = d + 4;
    if (kestu_get_u32(&cursor) == 1) answer_handshake(server, *sender, origin, d, reply, reply_length);
  }
  return 0;
}
