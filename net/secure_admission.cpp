// The secure server's admission tables: the sources that hold session slots,
// the lists of half-open slots and of slots with data, the free slots, the
// choice of a slot for a new handshake, idle expiry and the handshake budget.
// net/secure_server.cpp answers handshakes and opens data through them.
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
//
// Invariants, true between any two calls:
// - A slot is in exactly one of: no list (its free bit set), the half-open list or the list of slots with data;
//   held counts the slots in a list. Each list runs oldest (least recently active) first, overall and per source.
// - A source has an entry exactly while it holds a slot (half-open count + data count > 0), the counts are the
//   lengths of its own lists, and its entry lies in the probe run from its home with no free entry between.
// - Every entry is in the holding list of its total, and most_held is at least the largest total.
// - A source holds at most KESTU_SECURE_HALF_OPEN_PER_SOURCE half-open slots and KESTU_SECURE_DATA_PER_SOURCE
//   with data; a handshake never takes a live slot.
// - A bucket of the budget is full again at most KESTU_SECURE_HANDSHAKE_BURST handshakes from now.
#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/foundation/encoding.h"
#include "net/random.h"
#include "net/secure_admission.h"
#include "net/secure_internal.h"

namespace {

constexpr uint32_t kSourceMask = KESTU_SECURE_SOURCE_ENTRIES - 1;
static_assert((KESTU_SECURE_SOURCE_ENTRIES & kSourceMask) == 0 &&
              KESTU_SECURE_SOURCE_ENTRIES > KESTU_SECURE_SESSION_SLOTS);
static_assert(crypto_shorthash_KEYBYTES == sizeof(kestu_secure_server::source_key));
constexpr size_t kInitiation = sizeof(kestu_secure_session::initiation);
constexpr int32_t kNone = -1;
constexpr uint32_t kBudgetMask = KESTU_SECURE_BUDGET_ENTRIES - 1;
static_assert((KESTU_SECURE_BUDGET_ENTRIES & kBudgetMask) == 0);
constexpr int64_t kHandshakeCost = 1000;  // a handshake, in the units the buckets count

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

// ---- Choosing a slot -------------------------------------------------------------------------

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

}  // namespace

// ---- Slots in lists ---------------------------------------------------------------------------

void kestu_secure_link_slot(kestu_secure_server* server, uint32_t index, uint8_t list) {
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

void kestu_secure_clear_slot(kestu_secure_server* server, uint32_t index) {
  unlink_slot(server, index);
  sodium_memzero(&server->slots[index], sizeof(kestu_secure_session));
}

void kestu_secure_slot_active(kestu_secure_server* server, uint32_t index) {
  kestu_secure_session& slot = server->slots[index];
  if (slot.list == KESTU_SECURE_LIST_DATA && server->most_active == int32_t(index)) return;
  unlink_slot(server, index);
  kestu_secure_link_slot(server, index, KESTU_SECURE_LIST_DATA);
  const kestu_secure_source& e = server->sources[source_find(server, slot.source)];
  if (e.data.count > KESTU_SECURE_DATA_PER_SOURCE) kestu_secure_clear_slot(server, uint32_t(e.data.oldest));
}

void kestu_secure_expire_idle(kestu_secure_server* server, int64_t now) {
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

// ---- Handshakes ------------------------------------------------------------------------------

int32_t kestu_secure_repeated_initiation(const kestu_secure_server* server, const uint8_t source[16], uint16_t port_be,
                                         const uint8_t* message) {
  const kestu_secure_source& e = server->sources[source_find(server, source)];
  if (e.half_open.count == 0) return kNone;
  for (int32_t i = e.half_open.newest; i != kNone; i = server->slots[i].source_older) {
    const kestu_secure_session& s = server->slots[i];
    if (s.port_be == port_be && memcmp(s.initiation, message, kInitiation) == 0) return i;
  }
  return kNone;
}

int32_t kestu_secure_slot_for_handshake(kestu_secure_server* server, const uint8_t source[16], int64_t now) {
  const kestu_secure_source& e = server->sources[source_find(server, source)];
  if (e.half_open.count >= KESTU_SECURE_HALF_OPEN_PER_SOURCE) return e.half_open.oldest;
  if (server->held < KESTU_SECURE_SESSION_SLOTS) return int32_t(next_free(server));
  // Max-min fairness first: taking from a source that would then hold fewer
  // than the asker would only move the shortage around.
  const uint32_t most = largest_held(server);
  if (most > source_total(e) + 1) {
    const kestu_secure_source& largest = server->sources[server->holding[most]];
    int32_t idle = least_active_idle(server->slots, largest.half_open.oldest, largest.data.oldest, now);
    if (idle != kNone) return idle;
  }
  const int32_t idle = least_active_idle(server->slots, server->oldest_half_open, server->least_active, now);
  if (idle == kNone) server->full += 1;
  return idle;
}

// A bucket gains KESTU_SECURE_HANDSHAKES_PER_SECOND units a millisecond, so a
// full one is one whose time has come.
bool kestu_secure_budget_take(kestu_secure_server* server, const uint8_t source[16], int64_t now) {
  int64_t& full_at = server->handshake_budget[source_home(server, source) & kBudgetMask];
  const int64_t at = now * KESTU_SECURE_HANDSHAKES_PER_SECOND;
  const int64_t after = std::max(full_at, at) + kHandshakeCost;
  if (after > at + KESTU_SECURE_HANDSHAKE_BURST * kHandshakeCost) {
    server->limited += 1;
    return false;
  }
  full_at = after;
  return true;
}

void kestu_secure_tables_init(kestu_secure_server* server) {
  server->oldest_half_open = server->newest_half_open = kNone;
  server->least_active = server->most_active = kNone;
  memset(server->free_slots, 0xFF, sizeof(server->free_slots));
  for (int32_t& first : server->holding) first = kNone;
  kestu_random_or_die(server->source_key, sizeof(server->source_key));
}
