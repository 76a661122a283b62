// The secure server's admission tables: who holds which session slot, and
// which slot a new handshake takes. net/secure_server.cpp answers handshakes
// and opens data through them.
//
// Slots are shared out between sources (kestu_addr_source: an IPv4 address or an IPv6 /64) and between their sites
// (kestu_addr_site: an IPv4 address is its own site, an IPv6 /48 holds 65,536 sources), so that a few flooding peers,
// or one holder of a /48, cannot lock everyone else out. Every bound holds for a source and, the same, for its site as
// a whole. Half-open slots (answered, no data seen yet) are kept oldest first and slots with data least recently
// active first, among every slot, per source and per site. A KSTI resent from the same source and port is answered
// again from its slot; a source or site holding 256 half-open slots gives up its own oldest; one past 8,192 slots
// with data gives up its own least recently active.
//
// A slot is live when a data datagram opened on it in the last 5 s: a client connecting, logging in, syncing or in a
// room sends one at least every 500 ms (at the login screen it holds no session and sends nothing). At a full table a
// handshake takes, in this order:
//  1. when the site holding the most holds more than the asker's site will with it (max-min fairness): the least
//     recently active idle slot of the largest source of that site, else of that site;
//  2. the least recently active idle slot of anyone;
//  3. under the same condition, when that site holds more than 1,024 (KESTU_SECURE_LIVE_PROTECTED): the least
//     recently active live slot of its largest source;
//  4. nothing, counted full.
// So idle slots go before live ones, and a site keeps up to 1,024 live slots whatever comes: a household, a NAT of 40
// players or a lobby loses none, and a load-test host of 4,000 loses only what it holds past its share, once the
// table is full of live sessions. Keeping every newcomer out now takes a table of 16,384 live slots in which no site
// holds more than 1,024: 16 sites (IPv4 addresses or IPv6 /48s) at least, each completing 1,024 sessions from
// addresses that receive the answers and sealing a datagram on each within every 5 s, 3,277 datagrams a second in
// all (118 kB/s at 36 bytes, the least a datagram is); two addresses keeping 8,192 each no longer do. Out of reach of
// any such rule stays a table of 16,384 live slots from as many sites: players who fill it leave nothing to answer
// with either.
// Slots idle past their time leave the lists when a handshake comes, and rankings of holders by slots held move by
// one at a time, so a handshake never scans the table and a data datagram moves a few links.
// Before any key work a new handshake takes one from its site's budget (buckets by keyed hash of the site,
// KESTU_SECURE_HANDSHAKES_PER_SECOND after a burst), so a flood from a few sites costs a few thousand key exchanges
// a second, and players' datagrams do not wait behind it; a resent KSTI is answered from its slot first.
//
// Invariants, true between any two calls (kestu_secure_admission_check walks them):
// - A slot is in exactly one of: no list (its free bit set), the half-open list or the list of slots with data. Each
//   list runs oldest (least recently active) first, among every slot, per source and per site.
// - A source or site has a record exactly while it holds a slot, reached through the index from its home with no
//   free entry between; its counts are the lengths of its own lists. A listed slot's source_at is its source's
//   record, whose site is the record of the slot's site; a site holds what its sources hold together.
// - Every site is in the group of its total in sites_by_total, every source in the group of its total in its site's
//   ranking; a ranking's groups run from the largest count down, one per count held, none empty.
// - A source or site holds at most KESTU_SECURE_HALF_OPEN_PER_SOURCE half-open slots and KESTU_SECURE_DATA_PER_SOURCE
//   with data; a handshake takes a live slot by rule 3 alone.
// - A bucket of the budget is full again at most KESTU_SECURE_HANDSHAKE_BURST handshakes from now.
#include "net/secure_admission.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <tuple>
#include <vector>

#include "game/foundation/encoding.h"
#include "net/random.h"
#include "net/secure_internal.h"
#include "net/udp.h"

namespace {

using Tables = kestu_secure_admission;
using Holder = kestu_secure_holder;
using Holders = kestu_secure_holders;
using SlotList = kestu_secure_slot_list;

constexpr int32_t kNone = -1;
constexpr uint32_t kIndexMask = KESTU_SECURE_INDEX_ENTRIES - 1;
static_assert((KESTU_SECURE_INDEX_ENTRIES & kIndexMask) == 0 &&
              KESTU_SECURE_INDEX_ENTRIES > KESTU_SECURE_SESSION_SLOTS);
static_assert(crypto_shorthash_KEYBYTES == sizeof(kestu_secure_admission::hash_key));
constexpr size_t kInitiation = sizeof(kestu_secure_session::initiation);
constexpr uint32_t kBudgetMask = KESTU_SECURE_BUDGET_ENTRIES - 1;
static_assert((KESTU_SECURE_BUDGET_ENTRIES & kBudgetMask) == 0);
constexpr int64_t kHandshakeCost = 1000;  // a handshake, in the units the buckets count

void site_of(const uint8_t source[16], uint8_t site[16]) {
  // A source keeps at least the bytes its site does, so its site is the address's.
  kestu_addr_site(source, site);
}

// ---- Holders: records found by prefix -------------------------------------------------------------

uint32_t home_of(const Tables& t, const uint8_t prefix[16]) {
  uint8_t h[crypto_shorthash_BYTES];
  crypto_shorthash(h, prefix, 16, t.hash_key);
  const uint8_t* cursor = h;
  return kestu_get_u32(&cursor) & kIndexMask;
}

uint32_t total(const Holder& h) { return h.half_open.count + h.data.count; }

// The record holding the prefix, or kNone. The index has more entries than
// there can be records, so a free entry ends every probe.
int32_t holder_find(const Holders& level, const uint8_t prefix[16], uint32_t home) {
  for (uint32_t i = home;; i = (i + 1) & kIndexMask) {
    const int32_t r = level.index[i];
    if (r == kNone || memcmp(level.records[r].prefix, prefix, 16) == 0) return r;
  }
}

int32_t holder_add(Holders& level, const uint8_t prefix[16], uint32_t home) {
  int32_t r = level.free_record;
  if (r != kNone) {
    level.free_record = level.records[r].same_next;
  } else {
    r = int32_t(level.used++);
  }
  Holder& h = level.records[r];
  memcpy(h.prefix, prefix, 16);
  h.home = home;
  h.half_open = h.data = SlotList{0, kNone, kNone};
  h.group = h.same_prev = h.same_next = h.site = kNone;
  h.sources = kestu_secure_ranking{kNone, kNone};
  uint32_t i = home;
  while (level.index[i] != kNone) i = (i + 1) & kIndexMask;
  level.index[i] = r;
  return r;
}

// Frees a record that holds nothing: its index entry goes, and later entries
// of its probe run move back, so that every lookup still reaches its record
// without meeting a gap.
void holder_remove(Holders& level, int32_t r) {
  uint32_t hole = level.records[r].home;
  while (level.index[hole] != r) hole = (hole + 1) & kIndexMask;
  level.index[hole] = kNone;
  for (uint32_t j = (hole + 1) & kIndexMask; level.index[j] != kNone; j = (j + 1) & kIndexMask) {
    const uint32_t home = level.records[level.index[j]].home;
    // The entry at j may fill the hole when its home does not lie in (hole, j], wrapping.
    const bool home_between = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (home_between) continue;
    level.index[hole] = level.index[j];
    level.index[j] = kNone;
    hole = j;
  }
  level.records[r] = Holder{};
  level.records[r].same_next = level.free_record;
  level.free_record = r;
}

// ---- Rankings: holders by the slots each holds ---------------------------------------------------
// A member's count moves by one at a time, so it moves only to the group beside
// its own or to a new one there, and the largest is the top group's first
// member: every step O(1), however many members share a count.

int32_t group_new(Tables& t, kestu_secure_ranking& r, uint32_t count, int32_t larger, int32_t smaller) {
  int32_t g = t.free_group;
  if (g != kNone) {
    t.free_group = t.groups[g].smaller;
  } else {
    g = int32_t(t.groups_used++);
  }
  t.groups[g] = kestu_secure_group{count, kNone, larger, smaller};
  (larger != kNone ? t.groups[larger].smaller : r.top) = g;
  (smaller != kNone ? t.groups[smaller].larger : r.bottom) = g;
  return g;
}

void member_join(Tables& t, Holder* members, int32_t g, int32_t m) {
  Holder& h = members[m];
  h.group = g;
  h.same_prev = kNone;
  h.same_next = t.groups[g].first;
  if (h.same_next != kNone) members[h.same_next].same_prev = m;
  t.groups[g].first = m;
}

// Takes the member out of its group, and the group out of the ranking once empty.
void member_leave(Tables& t, kestu_secure_ranking& r, Holder* members, int32_t m) {
  Holder& h = members[m];
  kestu_secure_group& g = t.groups[h.group];
  (h.same_prev != kNone ? members[h.same_prev].same_next : g.first) = h.same_next;
  if (h.same_next != kNone) members[h.same_next].same_prev = h.same_prev;
  if (g.first == kNone) {
    (g.larger != kNone ? t.groups[g.larger].smaller : r.top) = g.smaller;
    (g.smaller != kNone ? t.groups[g.smaller].larger : r.bottom) = g.larger;
    g.smaller = t.free_group;
    t.free_group = h.group;
  }
  h.group = h.same_prev = h.same_next = kNone;
}

// The member holds one slot more: a new member holds one.
void rank_up(Tables& t, kestu_secure_ranking& r, Holder* members, int32_t m) {
  const int32_t from = members[m].group;
  int32_t to;
  if (from == kNone) {
    to = r.bottom != kNone && t.groups[r.bottom].count == 1 ? r.bottom : group_new(t, r, 1, r.bottom, kNone);
  } else {
    const uint32_t count = t.groups[from].count;
    const int32_t larger = t.groups[from].larger;
    to = larger != kNone && t.groups[larger].count == count + 1 ? larger : group_new(t, r, count + 1, larger, from);
    member_leave(t, r, members, m);
  }
  member_join(t, members, to, m);
}

// The member holds one slot fewer: at none it leaves the ranking.
void rank_down(Tables& t, kestu_secure_ranking& r, Holder* members, int32_t m) {
  const int32_t from = members[m].group;
  const uint32_t count = t.groups[from].count;
  if (count == 1) {
    member_leave(t, r, members, m);
    return;
  }
  const int32_t smaller = t.groups[from].smaller;
  const int32_t to =
      smaller != kNone && t.groups[smaller].count == count - 1 ? smaller : group_new(t, r, count - 1, from, smaller);
  member_leave(t, r, members, m);
  member_join(t, members, to, m);
}

int32_t rank_top(const Tables& t, const kestu_secure_ranking& r) {
  return r.top != kNone ? t.groups[r.top].first : kNone;
}

// ---- Lists of slots ---------------------------------------------------------------------------------

// A holder's, or the tables', list of the kind.
template <class T>
auto& kind_of(T& lists, uint8_t list) {
  return list == KESTU_SECURE_LIST_HALF_OPEN ? lists.half_open : lists.data;
}

void append(kestu_secure_session* slots, SlotList& l, int level, int32_t i) {
  kestu_secure_links& k = slots[i].links[level];
  k.older = l.newest;
  k.newer = kNone;
  (l.newest != kNone ? slots[l.newest].links[level].newer : l.oldest) = i;
  l.newest = i;
  l.count += 1;
}

void remove(kestu_secure_session* slots, SlotList& l, int level, int32_t i) {
  const kestu_secure_links& k = slots[i].links[level];
  (k.older != kNone ? slots[k.older].links[level].newer : l.oldest) = k.newer;
  (k.newer != kNone ? slots[k.newer].links[level].older : l.newest) = k.older;
  l.count -= 1;
}

// The three lists of the slot's kind it is in: every slot's, its source's, its site's.
struct Places {
  SlotList* of[KESTU_SECURE_LEVELS];
};

Places places(Tables& t, const kestu_secure_session& slot, uint8_t list) {
  Holder& source = t.sources.records[slot.source_at];
  return Places{{&kind_of(t, list), &kind_of(source, list), &kind_of(t.sites.records[source.site], list)}};
}

void set_free(Tables& t, uint32_t index, bool free) {
  const uint64_t bit = uint64_t(1) << (index % 64);
  uint64_t& word = t.free_slots[index / 64];
  word = free ? word | bit : word & ~bit;
}

// Appends the free slot as the newest of its kind, its source and its site
// taking it into their counts (and records, when they held nothing).
void link_slot(kestu_secure_server* server, uint32_t index, uint8_t list) {
  Tables& t = *server->admission;
  kestu_secure_session& slot = server->slots[index];
  uint8_t site_prefix[16];
  site_of(slot.source, site_prefix);
  const uint32_t site_home = home_of(t, site_prefix);
  int32_t site = holder_find(t.sites, site_prefix, site_home);
  if (site == kNone) site = holder_add(t.sites, site_prefix, site_home);
  const uint32_t source_home = home_of(t, slot.source);
  int32_t source = holder_find(t.sources, slot.source, source_home);
  if (source == kNone) {
    source = holder_add(t.sources, slot.source, source_home);
    t.sources.records[source].site = site;
  }
  slot.list = list;
  slot.source_at = source;
  set_free(t, index, false);
  const Places p = places(t, slot, list);
  for (int level = 0; level < KESTU_SECURE_LEVELS; ++level) append(server->slots, *p.of[level], level, int32_t(index));
  rank_up(t, t.sites.records[site].sources, t.sources.records, source);
  rank_up(t, t.sites_by_total, t.sites.records, site);
}

void unlink_slot(kestu_secure_server* server, uint32_t index) {
  Tables& t = *server->admission;
  kestu_secure_session& slot = server->slots[index];
  if (slot.list == KESTU_SECURE_LIST_NONE) return;
  const int32_t source = slot.source_at;
  const int32_t site = t.sources.records[source].site;
  const Places p = places(t, slot, slot.list);
  for (int level = 0; level < KESTU_SECURE_LEVELS; ++level) remove(server->slots, *p.of[level], level, int32_t(index));
  slot.list = KESTU_SECURE_LIST_NONE;
  set_free(t, index, true);
  Holder& site_record = t.sites.records[site];
  rank_down(t, site_record.sources, t.sources.records, source);
  rank_down(t, t.sites_by_total, t.sites.records, site);
  if (total(t.sources.records[source]) == 0) holder_remove(t.sources, source);
  if (total(site_record) == 0) holder_remove(t.sites, site);
}

// Makes a listed slot the newest of the kind, in all three lists: what it
// holds is unchanged, so no ranking moves.
void move_slot(kestu_secure_server* server, uint32_t index, uint8_t list) {
  Tables& t = *server->admission;
  kestu_secure_session& slot = server->slots[index];
  const Places from = places(t, slot, slot.list), to = places(t, slot, list);
  for (int level = 0; level < KESTU_SECURE_LEVELS; ++level) {
    remove(server->slots, *from.of[level], level, int32_t(index));
    append(server->slots, *to.of[level], level, int32_t(index));
  }
  slot.list = list;
}

// ---- Choosing a slot -------------------------------------------------------------------------

// The first free slot from the cursor on, wrapping; there must be one.
uint32_t next_free(const Tables& t) {
  constexpr uint32_t kWords = KESTU_SECURE_SESSION_SLOTS / 64;
  uint32_t word = t.cursor / 64;
  uint64_t bits = t.free_slots[word] & (~uint64_t(0) << (t.cursor % 64));
  // One word more than there are: the cursor's own word again, for the slots before the cursor.
  for (uint32_t i = 0; i <= kWords && bits == 0; ++i) {
    word = (word + 1) % kWords;
    bits = t.free_slots[word];
  }
  return word * 64 + uint32_t(std::countr_zero(bits));
}

// A slot with data opened on it within the last KESTU_SECURE_LIVE_MS; half-open slots never are.
bool slot_live(const kestu_secure_session& slot, int64_t now) {
  return slot.list == KESTU_SECURE_LIST_DATA && now - slot.last_activity_ms <= KESTU_SECURE_LIVE_MS;
}

// The less recently active of the oldest half-open slot and the least active
// slot with data of the same holder, leaving out a live one; kNone when
// neither is idle. Each list is oldest first, so its first slot is its best.
int32_t least_active_idle(const kestu_secure_session* slots, const SlotList& half_open, const SlotList& data,
                          int64_t now) {
  int32_t d = data.oldest;
  if (d != kNone && slot_live(slots[d], now)) d = kNone;
  if (d == kNone) return half_open.oldest;
  if (half_open.oldest == kNone) return d;
  return slots[half_open.oldest].last_activity_ms <= slots[d].last_activity_ms ? half_open.oldest : d;
}

// ---- Checking ------------------------------------------------------------------------------------

struct Report {
  char* why;
  size_t capacity;
  bool ok = true;
  // Keeps the first failure only: the rest usually follow from it.
  bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (ok && capacity > 0) {
      va_list args;
      va_start(args, format);
      vsnprintf(why, capacity, format, args);
      va_end(args);
    }
    ok = false;
    return false;
  }
};

// A slot's own fields against its free bit and its records.
bool check_slot(const kestu_secure_server* server, uint32_t i, Report& r) {
  const Tables& t = *server->admission;
  const kestu_secure_session& s = server->slots[i];
  const bool free = (t.free_slots[i / 64] >> (i % 64) & 1) != 0;
  if (free != (s.list == KESTU_SECURE_LIST_NONE)) return r.fail("slot %u: free bit and list disagree", i);
  if (free) return true;
  if (s.list > KESTU_SECURE_LIST_DATA) return r.fail("slot %u: list %u", i, s.list);
  if (s.source_at < 0 || uint32_t(s.source_at) >= t.sources.used) {
    return r.fail("slot %u: source record %d", i, s.source_at);
  }
  const Holder& source = t.sources.records[s.source_at];
  uint8_t site[16];
  site_of(s.source, site);
  if (memcmp(source.prefix, s.source, 16) != 0) return r.fail("slot %u: its source record holds another source", i);
  if (source.site < 0 || uint32_t(source.site) >= t.sites.used ||
      memcmp(t.sites.records[source.site].prefix, site, 16) != 0) {
    return r.fail("slot %u: its site record holds another site", i);
  }
  return true;
}

// Walks one list of slots at one level: links both ways, kind, order and
// length, and each slot's holder at that level (`what` and `holder` name it).
bool check_list(const kestu_secure_server* server, const SlotList& l, int level, uint8_t list, int32_t holder,
                const char* what, Report& r) {
  const Tables& t = *server->admission;
  int32_t previous = kNone;
  uint32_t n = 0;
  for (int32_t i = l.oldest; i != kNone; i = server->slots[i].links[level].newer) {
    const kestu_secure_session& s = server->slots[i];
    // Bounded, so that a list broken into a cycle fails instead of hanging.
    if (++n > KESTU_SECURE_SESSION_SLOTS) return r.fail("%s %d, list %u: a cycle", what, holder, list);
    if (s.list != list) return r.fail("%s %d, list %u: slot %d is in another list", what, holder, list, i);
    if (s.links[level].older != previous) {
      return r.fail("%s %d, list %u: slot %d links back wrong", what, holder, list, i);
    }
    if (previous != kNone && server->slots[previous].last_activity_ms > s.last_activity_ms) {
      return r.fail("%s %d, list %u: slot %d is older than the one before it", what, holder, list, i);
    }
    const int32_t at = level == KESTU_SECURE_SITE ? t.sources.records[s.source_at].site : s.source_at;
    if (level != KESTU_SECURE_EVERY && at != holder) {
      return r.fail("%s %d, list %u: slot %d belongs elsewhere", what, holder, list, i);
    }
    previous = i;
  }
  if (previous != l.newest) return r.fail("%s %d, list %u: the newest end is wrong", what, holder, list);
  if (n != l.count) return r.fail("%s %d, list %u: counts %u, holds %u", what, holder, list, l.count, n);
  return true;
}

bool in_range(int32_t at, uint32_t count) { return at >= 0 && uint32_t(at) < count; }

// A ranking's groups, from the largest count down, none empty; `groups` gets
// them in that order. `what` and `owner` name the ranking.
bool check_groups(const Tables& t, const kestu_secure_ranking& rank, const char* what, int32_t owner,
                  std::vector<int32_t>& groups, Report& r) {
  groups.clear();
  uint32_t last = ~uint32_t(0);
  int32_t previous = kNone;
  for (int32_t g = rank.top; g != kNone; g = t.groups[g].smaller) {
    // Bounded, so that groups broken into a cycle fail instead of hanging.
    if (!in_range(g, t.groups_used) || groups.size() >= t.groups_used) {
      return r.fail("%s %d: a cycle of groups", what, owner);
    }
    const kestu_secure_group& group = t.groups[g];
    if (group.larger != previous) return r.fail("%s %d: group %d links back wrong", what, owner, g);
    if (group.count >= last || group.count == 0) {
      return r.fail("%s %d: group of %u out of order", what, owner, group.count);
    }
    if (group.first == kNone) return r.fail("%s %d: an empty group", what, owner);
    groups.push_back(g);
    last = group.count;
    previous = g;
  }
  if (previous != rank.bottom) return r.fail("%s %d: the bottom is wrong", what, owner);
  return true;
}

// Walks a ranking: its groups, then each member of its group's count.
// `groups` is scratch.
bool check_ranking(const Tables& t, const kestu_secure_ranking& rank, const Holder* members, uint32_t expected,
                   const char* what, int32_t owner, std::vector<int32_t>& groups, Report& r) {
  if (!check_groups(t, rank, what, owner, groups, r)) return false;
  uint32_t n = 0;
  for (const int32_t g : groups) {
    int32_t before = kNone;
    for (int32_t m = t.groups[g].first; m != kNone; m = members[m].same_next) {
      if (++n > KESTU_SECURE_SESSION_SLOTS) return r.fail("%s %d: a cycle of members", what, owner);
      if (members[m].group != g || members[m].same_prev != before) {
        return r.fail("%s %d: member %d misplaced", what, owner, m);
      }
      if (total(members[m]) != t.groups[g].count) {
        return r.fail("%s %d: member %d holds %u in the group of %u", what, owner, m, total(members[m]),
                      t.groups[g].count);
      }
      before = m;
    }
  }
  if (n != expected) return r.fail("%s %d: %u members ranked of %u", what, owner, n, expected);
  return true;
}

// A record in use: at its home, found through the index, within its bounds.
bool check_record(const Tables& t, const Holders& level, int32_t i, const char* what, Report& r) {
  const Holder& h = level.records[i];
  if (h.home != home_of(t, h.prefix)) return r.fail("%s %d: not at its home", what, i);
  if (holder_find(level, h.prefix, h.home) != i) return r.fail("%s %d: not found through the index", what, i);
  if (h.half_open.count > KESTU_SECURE_HALF_OPEN_PER_SOURCE || h.data.count > KESTU_SECURE_DATA_PER_SOURCE) {
    return r.fail("%s %d: holds %u half-open and %u with data", what, i, h.half_open.count, h.data.count);
  }
  return true;
}

// Every record in use: found through the index, lists and bounds; returns how many.
uint32_t check_holders(const kestu_secure_server* server, const Holders& level, int which, const char* what,
                       Report& r) {
  const Tables& t = *server->admission;
  uint32_t in_use = 0;
  for (uint32_t i = 0; i < level.used && r.ok; ++i) {
    const Holder& h = level.records[i];
    if (total(h) == 0) continue;
    in_use += 1;
    check_record(t, level, int32_t(i), what, r);
    check_list(server, h.half_open, which, KESTU_SECURE_LIST_HALF_OPEN, int32_t(i), what, r);
    check_list(server, h.data, which, KESTU_SECURE_LIST_DATA, int32_t(i), what, r);
  }
  uint32_t entries = 0;
  for (uint32_t i = 0; i < KESTU_SECURE_INDEX_ENTRIES && r.ok; ++i) {
    const int32_t at = level.index[i];
    if (at == kNone) continue;
    entries += 1;
    if (!in_range(at, level.used) || total(level.records[at]) == 0) {
      r.fail("%s index entry %u names a record in no use", what, i);
    }
  }
  if (r.ok && entries != in_use) r.fail("%s index: %u entries for %u records", what, entries, in_use);
  return in_use;
}

bool check_budget(const Tables& t, int64_t now, Report& r) {
  const int64_t at = now * KESTU_SECURE_HANDSHAKES_PER_SECOND;
  for (uint32_t i = 0; i < KESTU_SECURE_BUDGET_ENTRIES; ++i) {
    if (t.handshake_budget[i] > at + KESTU_SECURE_HANDSHAKE_BURST * kHandshakeCost) {
      return r.fail("bucket %u overspent", i);
    }
  }
  return true;
}

// The chain of free groups ends; returns its length.
uint32_t check_free_groups(const Tables& t, Report& r) {
  uint32_t n = 0;
  for (int32_t g = t.free_group; g != kNone; g = t.groups[g].smaller) {
    if (!in_range(g, t.groups_used) || ++n > t.groups_used) {
      r.fail("free groups: a cycle");
      break;
    }
  }
  return n;
}

// ---- Checking what changed ---------------------------------------------------------------------
// Tables that held every invariant can have broken one only where a byte
// changed: in a slot that changed or one linked to it then or now (its old
// neighbours must close the gap it left), in a record that changed or a
// neighbour in its group, in an index entry that changed or the probe run
// after one freed. Counts and sums are checked by how far they moved, which
// the slots and records that changed account for in full.

using Changes = kestu_secure_admission_changes;

// Slots or records, each once: a bit each, so that thousands cost no sort.
struct Marks {
  std::vector<uint64_t> bits = std::vector<uint64_t>(KESTU_SECURE_SESSION_SLOTS / 64);
  int32_t stray = kNone;  // a number out of range that was added
  void add(int32_t i) {
    if (i == kNone) return;
    if (!in_range(i, KESTU_SECURE_SESSION_SLOTS)) {
      stray = i;
      return;
    }
    bits[size_t(i) / 64] |= uint64_t(1) << (i % 64);
  }
  // Calls f on each in order while it returns true.
  template <class F>
  bool each(F f) const {
    for (size_t w = 0; w < bits.size(); ++w) {
      for (uint64_t b = bits[w]; b != 0; b &= b - 1) {
        if (!f(int32_t(w * 64 + size_t(std::countr_zero(b))))) return false;
      }
    }
    return true;
  }
};

// One list: its level, kind and holder (kNone among every slot).
struct ListKey {
  int level;
  uint8_t list;
  int32_t holder;
  auto operator<=>(const ListKey&) const = default;
};

const char* const kLevelNames[KESTU_SECURE_LEVELS] = {"every slot", "source", "site"};

// The list a listed slot is in at the level, by the given tables' records.
ListKey key_of(const Tables& t, const kestu_secure_session& s, int level) {
  if (level == KESTU_SECURE_EVERY) return ListKey{level, s.list, kNone};
  return ListKey{level, s.list, level == KESTU_SECURE_SOURCE ? s.source_at : t.sources.records[s.source_at].site};
}

const SlotList& list_of(const Tables& t, const ListKey& k) {
  if (k.level == KESTU_SECURE_EVERY) return kind_of(t, k.list);
  return kind_of((k.level == KESTU_SECURE_SOURCE ? t.sources : t.sites).records[k.holder], k.list);
}

// Whether the list is every slot's or that of a record in use.
bool in_use(const Tables& t, const ListKey& k) {
  if (k.level == KESTU_SECURE_EVERY) return true;
  return total((k.level == KESTU_SECURE_SOURCE ? t.sources : t.sites).records[k.holder]) > 0;
}

// A listed slot's places agree, at every level, with its neighbours' and its
// list's ends: the same list, linked back, none more recently active before it.
bool check_links(const kestu_secure_server* server, uint32_t i, Report& r) {
  const Tables& t = *server->admission;
  const kestu_secure_session& s = server->slots[i];
  for (int level = 0; level < KESTU_SECURE_LEVELS; ++level) {
    const char* what = kLevelNames[level];
    const ListKey key = key_of(t, s, level);
    const SlotList& l = list_of(t, key);
    for (const bool older : {true, false}) {
      const int32_t n = older ? s.links[level].older : s.links[level].newer;
      if (n == kNone) {
        if ((older ? l.oldest : l.newest) != int32_t(i)) return r.fail("slot %u, %s: an end, not its list's", i, what);
        continue;
      }
      if (!in_range(n, KESTU_SECURE_SESSION_SLOTS)) return r.fail("slot %u, %s: links to slot %d", i, what, n);
      const kestu_secure_session& o = server->slots[n];
      // Its own fields: a changed neighbour is checked as one, an unchanged one was in the start.
      if (o.list != s.list || !in_range(o.source_at, t.sources.used) || key_of(t, o, level) != key) {
        return r.fail("slot %u, %s: slot %d beside it is in another list", i, what, n);
      }
      if ((older ? o.links[level].newer : o.links[level].older) != int32_t(i)) {
        return r.fail("slot %u, %s: slot %d does not link back", i, what, n);
      }
      if (older ? o.last_activity_ms > s.last_activity_ms : o.last_activity_ms < s.last_activity_ms) {
        return r.fail("slot %u, %s: out of order with slot %d", i, what, n);
      }
    }
  }
  return true;
}

// A record in use sits in the group of its total, linked both ways to the
// members beside it.
bool check_member(const Tables& t, const Holder* members, int32_t m, const char* what, Report& r) {
  const Holder& h = members[m];
  if (!in_range(h.group, t.groups_used)) return r.fail("%s %d: in group %d", what, m, h.group);
  const kestu_secure_group& g = t.groups[h.group];
  if (g.count != total(h)) return r.fail("%s %d: holds %u in the group of %u", what, m, total(h), g.count);
  const bool back = h.same_prev == kNone
                        ? g.first == m
                        : in_range(h.same_prev, KESTU_SECURE_SESSION_SLOTS) && members[h.same_prev].same_next == m &&
                              members[h.same_prev].group == h.group;
  const bool ahead =
      h.same_next == kNone || (in_range(h.same_next, KESTU_SECURE_SESSION_SLOTS) &&
                               members[h.same_next].same_prev == m && members[h.same_next].group == h.group);
  if (!back || !ahead) return r.fail("%s %d: misplaced in its group", what, m);
  return true;
}

// The slots that changed, those linked to them then or now, and the ends of
// every list they left or joined or a changed record holds; each list's count
// moved by who joined less who left.
bool check_changed_slots(const kestu_secure_server* server, const Changes& c, Report& r) {
  const Tables& t = *server->admission;
  const Tables& was = *c.start;
  // A list and a move in one word, so that sorting gathers each list's moves
  // cheaply: an input that lets the table go idle moves thousands.
  enum Move : uint64_t { kLooked = 0, kLeft = 1, kJoined = 2 };
  const auto pack = [](const ListKey& k, Move m) {
    return uint64_t(k.level) << 36 | uint64_t(k.list) << 34 | uint64_t(uint32_t(k.holder)) << 2 | m;
  };
  std::vector<uint64_t> moves;
  Marks linked;
  auto place = [&](const Tables& tables, const kestu_secure_session& slot, Move move) {
    if (slot.list == KESTU_SECURE_LIST_NONE) return;
    for (int level = 0; level < KESTU_SECURE_LEVELS; ++level) {
      moves.push_back(pack(key_of(tables, slot, level), move));
      linked.add(slot.links[level].older);
      linked.add(slot.links[level].newer);
    }
  };
  for (const int32_t i : c.slots) {
    if (!check_slot(server, uint32_t(i), r)) return false;
    linked.add(i);
    place(was, c.start_slots[i], kLeft);
    place(t, server->slots[i], kJoined);
  }
  for (uint32_t w = 0; w < KESTU_SECURE_SESSION_SLOTS / 64; ++w) linked.bits[w] |= t.free_slots[w] ^ was.free_slots[w];
  for (const uint8_t list : {KESTU_SECURE_LIST_HALF_OPEN, KESTU_SECURE_LIST_DATA}) {
    moves.push_back(pack(ListKey{KESTU_SECURE_EVERY, list, kNone}, kLooked));
    for (const int32_t h : c.sources) moves.push_back(pack(ListKey{KESTU_SECURE_SOURCE, list, h}, kLooked));
    for (const int32_t h : c.sites) moves.push_back(pack(ListKey{KESTU_SECURE_SITE, list, h}, kLooked));
  }
  std::sort(moves.begin(), moves.end());
  for (size_t i = 0; i < moves.size();) {
    const uint64_t packed = moves[i] >> 2;
    const ListKey key{int(packed >> 34), uint8_t(packed >> 32 & 3), int32_t(uint32_t(packed))};
    int64_t joined = 0;
    for (; i < moves.size() && moves[i] >> 2 == packed; ++i) {
      joined += int64_t((moves[i] & 3) == kJoined) - int64_t((moves[i] & 3) == kLeft);
    }
    const SlotList& l = list_of(t, key);
    const SlotList& then = list_of(was, key);
    const char* what = kLevelNames[key.level];
    if (int64_t(l.count) - int64_t(then.count) != joined) {
      return r.fail("%s %d, list %u: counts %u, was %u, and %+lld joined", what, key.holder, key.list, l.count,
                    then.count, static_cast<long long>(joined));
    }
    // A free record's lists are zeros, ends and all.
    if (in_use(t, key)) {
      if ((l.count == 0) != (l.oldest == kNone) || (l.count == 0) != (l.newest == kNone)) {
        return r.fail("%s %d, list %u: its ends and count disagree", what, key.holder, key.list);
      }
      linked.add(l.oldest);
      linked.add(l.newest);
    }
    if (in_use(was, key)) {
      linked.add(then.oldest);
      linked.add(then.newest);
    }
  }
  if (linked.stray != kNone) return r.fail("a link or list end names slot %d", linked.stray);
  return linked.each([&](int32_t i) {
    return check_slot(server, uint32_t(i), r) &&
           (server->slots[i].list == KESTU_SECURE_LIST_NONE || check_links(server, uint32_t(i), r));
  });
}

// The records that changed and their neighbours in a group then and now, and
// the index entries that changed: every record in use is found from its home
// and has one entry.
bool check_changed_records(const Tables& t, const Tables& was, std::span<const int32_t> records,
                           std::span<const int32_t> entries, bool sources, Report& r) {
  const Holders& level = sources ? t.sources : t.sites;
  const Holders& level_was = sources ? was.sources : was.sites;
  const char* what = sources ? "source" : "site";
  Marks members;
  int64_t in_use = 0;
  for (const int32_t h : records) {
    const Holder& x = level.records[h];
    const Holder& then = level_was.records[h];
    members.add(h);
    // A free record's same_next chains the free ones.
    if (total(then) > 0) {
      members.add(then.same_prev);
      members.add(then.same_next);
    }
    if (total(x) > 0) {
      members.add(x.same_prev);
      members.add(x.same_next);
    }
    in_use += int64_t(total(x) > 0) - int64_t(total(then) > 0);
  }
  if (members.stray != kNone) return r.fail("%s group links name record %d", what, members.stray);
  const bool placed = members.each([&](int32_t m) {
    const Holder& h = level.records[m];
    if (total(h) == 0) return true;
    if (uint32_t(m) >= level.used) return r.fail("%s %d: holds slots past the records handed out", what, m);
    if (!check_record(t, level, m, what, r) || !check_member(t, level.records, m, what, r)) return false;
    uint8_t site[16];
    site_of(h.prefix, site);
    if (sources && (!in_range(h.site, t.sites.used) || total(t.sites.records[h.site]) == 0 ||
                    memcmp(t.sites.records[h.site].prefix, site, 16) != 0)) {
      return r.fail("source %d: its site record holds another site", m);
    }
    return true;
  });
  if (!placed) return false;
  int64_t held = 0;
  for (const int32_t e : entries) {
    const int32_t at = level.index[e];
    held += int64_t(at != kNone) - int64_t(level_was.index[e] != kNone);
    if (at != kNone) {
      if (!in_range(at, level.used) || total(level.records[at]) == 0 ||
          holder_find(level, level.records[at].prefix, level.records[at].home & kIndexMask) != at) {
        return r.fail("%s index entry %d: record %d is in no use or not found there", what, e, at);
      }
      continue;
    }
    // A freed entry ends the probe runs through it: those after it must still be reached.
    uint32_t n = 0;
    for (uint32_t j = (uint32_t(e) + 1) & kIndexMask; level.index[j] != kNone; j = (j + 1) & kIndexMask) {
      const int32_t after = level.index[j];
      if (++n > KESTU_SECURE_INDEX_ENTRIES || !in_range(after, level.used) ||
          holder_find(level, level.records[after].prefix, level.records[after].home & kIndexMask) != after) {
        return r.fail("%s index entry %u: cut off from its home by entry %d", what, j, e);
      }
    }
  }
  if (held != in_use) {
    return r.fail("%s index: %+lld entries for %+lld records in use", what, static_cast<long long>(held),
                  static_cast<long long>(in_use));
  }
  return true;
}

// A site holds what its sources hold: each site a changed source was or is in
// moved by what they moved. Each changed holder in use is in a group of its
// ranking, whose groups are in order.
bool check_changed_sums(const Tables& t, const Changes& c, Report& r) {
  const Tables& was = *c.start;
  // By site: what a changed source held then (no source named) or holds now.
  struct Share {
    int32_t site, source;
    int64_t held;
  };
  std::vector<Share> shares;
  for (const int32_t h : c.sources) {
    const Holder& then = was.sources.records[h];
    const Holder& x = t.sources.records[h];
    if (total(then) > 0) shares.push_back(Share{then.site, kNone, -int64_t(total(then))});
    if (total(x) > 0) shares.push_back(Share{x.site, h, int64_t(total(x))});
  }
  for (const int32_t s : c.sites) shares.push_back(Share{s, kNone, 0});
  std::sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) { return a.site < b.site; });
  std::vector<int32_t> groups;
  auto ranked = [&](const Holder& h) { return std::find(groups.begin(), groups.end(), h.group) != groups.end(); };
  for (size_t i = 0, end = 0; i < shares.size(); i = end) {
    const int32_t s = shares[i].site;
    int64_t moved = 0;
    for (end = i; end < shares.size() && shares[end].site == s; ++end) moved += shares[end].held;
    const Holder& site = t.sites.records[s];
    const int64_t held = int64_t(total(site)) - int64_t(total(was.sites.records[s]));
    if (held != moved) {
      return r.fail("site %d: holds %+lld more, its sources %+lld", s, static_cast<long long>(held),
                    static_cast<long long>(moved));
    }
    if (total(site) == 0) continue;
    if (!check_groups(t, site.sources, "the sources of site", s, groups, r)) return false;
    for (size_t j = i; j < end; ++j) {
      const int32_t h = shares[j].source;
      if (h != kNone && !ranked(t.sources.records[h])) return r.fail("site %d ranks source %d among another's", s, h);
    }
  }
  if (c.sites.empty()) return true;
  if (!check_groups(t, t.sites_by_total, "the sites, ranking", kNone, groups, r)) return false;
  for (const int32_t s : c.sites) {
    if (total(t.sites.records[s]) > 0 && !ranked(t.sites.records[s])) return r.fail("site %d: not ranked", s);
  }
  return true;
}

}  // namespace

// ---- The tables ---------------------------------------------------------------------------------

void kestu_secure_admission_init(kestu_secure_admission* tables) {
  Tables& t = *tables;
  t.half_open = t.data = SlotList{0, kNone, kNone};
  memset(t.free_slots, 0xFF, sizeof(t.free_slots));
  t.cursor = 0;
  for (Holders* level : {&t.sources, &t.sites}) {
    std::fill(std::begin(level->index), std::end(level->index), kNone);
    level->free_record = kNone;
    level->used = 0;
  }
  t.sites_by_total = kestu_secure_ranking{kNone, kNone};
  t.free_group = kNone;
  t.groups_used = 0;
  memset(t.handshake_budget, 0, sizeof(t.handshake_budget));
  kestu_random_or_die(t.hash_key, sizeof(t.hash_key));
}

uint32_t kestu_secure_held(const kestu_secure_server* server) {
  return server->admission->half_open.count + server->admission->data.count;
}

// NOLINTNEXTLINE(readability-non-const-parameter): the report writes why
bool kestu_secure_admission_check(const kestu_secure_server* server, int64_t now, char* why, size_t capacity) {
  const Tables& t = *server->admission;
  Report r{why, capacity};
  uint32_t listed = 0;
  for (uint32_t i = 0; i < KESTU_SECURE_SESSION_SLOTS; ++i) {
    if (!check_slot(server, i, r)) return false;
    if (server->slots[i].list != KESTU_SECURE_LIST_NONE) listed += 1;
  }
  check_list(server, t.half_open, KESTU_SECURE_EVERY, KESTU_SECURE_LIST_HALF_OPEN, kNone, "every slot", r);
  check_list(server, t.data, KESTU_SECURE_EVERY, KESTU_SECURE_LIST_DATA, kNone, "every slot", r);
  if (r.ok && listed != kestu_secure_held(server))
    r.fail("%u slots listed, %u held", listed, kestu_secure_held(server));
  const uint32_t sources = check_holders(server, t.sources, KESTU_SECURE_SOURCE, "source", r);
  const uint32_t sites = check_holders(server, t.sites, KESTU_SECURE_SITE, "site", r);
  if (!r.ok) return false;

  // A site holds what its sources hold, and ranks them.
  std::vector<int32_t> groups;
  std::vector<uint32_t> held_by_sources(t.sites.used, 0), sources_of(t.sites.used, 0);
  for (uint32_t i = 0; i < t.sources.used; ++i) {
    const Holder& h = t.sources.records[i];
    if (total(h) == 0) continue;
    held_by_sources[size_t(h.site)] += total(h);
    sources_of[size_t(h.site)] += 1;
  }
  for (uint32_t i = 0; i < t.sites.used && r.ok; ++i) {
    const Holder& site = t.sites.records[i];
    if (total(site) == 0) continue;
    if (held_by_sources[i] != total(site))
      r.fail("site %u: holds %u, its sources %u", i, total(site), held_by_sources[i]);
    check_ranking(t, site.sources, t.sources.records, sources_of[i], "the sources of site", int32_t(i), groups, r);
    for (int32_t g = site.sources.top; g != kNone && r.ok; g = t.groups[g].smaller) {
      for (int32_t m = t.groups[g].first; m != kNone; m = t.sources.records[m].same_next) {
        if (t.sources.records[m].site != int32_t(i)) r.fail("site %u ranks source %d of another site", i, m);
      }
    }
  }
  if (r.ok) check_ranking(t, t.sites_by_total, t.sites.records, sites, "the sites, ranking", kNone, groups, r);
  const uint32_t free_groups = r.ok ? check_free_groups(t, r) : 0;
  if (r.ok && sources + sites < t.groups_used - free_groups) {
    r.fail("%u groups in use for %u members", t.groups_used - free_groups, sources + sites);
  }
  return r.ok && check_budget(t, now, r);
}

// NOLINTBEGIN(readability-non-const-parameter): the report writes why
bool kestu_secure_admission_check_changes(const kestu_secure_server* server, const kestu_secure_admission_changes& c,
                                          int64_t now, char* why, size_t capacity) {
  // NOLINTEND(readability-non-const-parameter)
  const Tables& t = *server->admission;
  Report r{why, capacity};
  for (auto [set, count, what] : {std::tuple{c.slots, KESTU_SECURE_SESSION_SLOTS, "slot"},
                                  std::tuple{c.sources, KESTU_SECURE_SESSION_SLOTS, "source record"},
                                  std::tuple{c.sites, KESTU_SECURE_SESSION_SLOTS, "site record"},
                                  std::tuple{c.source_entries, KESTU_SECURE_INDEX_ENTRIES, "source entry"},
                                  std::tuple{c.site_entries, KESTU_SECURE_INDEX_ENTRIES, "site entry"}}) {
    for (const int32_t at : set) {
      if (!in_range(at, count)) return r.fail("a changed %s out of range: %d", what, at);
    }
  }
  // Records before sums: a site's sum reads the site each changed source names.
  if (!check_changed_slots(server, c, r) || !check_changed_records(t, *c.start, c.sources, c.source_entries, true, r) ||
      !check_changed_records(t, *c.start, c.sites, c.site_entries, false, r) || !check_changed_sums(t, c, r)) {
    return false;
  }
  check_free_groups(t, r);
  return r.ok && check_budget(t, now, r);
}

// ---- Slots in lists ---------------------------------------------------------------------------

void kestu_secure_clear_slot(kestu_secure_server* server, uint32_t index) {
  unlink_slot(server, index);
  sodium_memzero(&server->slots[index], sizeof(kestu_secure_session));
}

void kestu_secure_slot_active(kestu_secure_server* server, uint32_t index, int64_t now) {
  Tables& t = *server->admission;
  kestu_secure_session& slot = server->slots[index];
  slot.data_seen = true;
  slot.last_activity_ms = now;
  if (slot.list == KESTU_SECURE_LIST_DATA && t.data.newest == int32_t(index)) return;
  if (slot.list == KESTU_SECURE_LIST_NONE) {
    link_slot(server, index, KESTU_SECURE_LIST_DATA);
  } else {
    move_slot(server, index, KESTU_SECURE_LIST_DATA);
  }
  const Holder& source = t.sources.records[slot.source_at];
  const Holder& site = t.sites.records[source.site];
  if (source.data.count > KESTU_SECURE_DATA_PER_SOURCE) {
    kestu_secure_clear_slot(server, uint32_t(source.data.oldest));
  } else if (site.data.count > KESTU_SECURE_DATA_PER_SOURCE) {
    kestu_secure_clear_slot(server, uint32_t(site.data.oldest));
  }
}

void kestu_secure_expire_idle(kestu_secure_server* server, int64_t now) {
  const Tables& t = *server->admission;
  while (t.half_open.oldest != kNone) {
    const auto oldest = uint32_t(t.half_open.oldest);
    if (now - server->slots[oldest].last_activity_ms <= KESTU_SECURE_IDLE_WITHOUT_DATA_MS) break;
    unlink_slot(server, oldest);
  }
  while (t.data.oldest != kNone) {
    const auto oldest = uint32_t(t.data.oldest);
    if (now - server->slots[oldest].last_activity_ms <= KESTU_SECURE_IDLE_WITH_DATA_MS) break;
    unlink_slot(server, oldest);
  }
}

// ---- Handshakes ------------------------------------------------------------------------------

int32_t kestu_secure_repeated_initiation(const kestu_secure_server* server, const uint8_t source[16], uint16_t port_be,
                                         const uint8_t* message) {
  const Tables& t = *server->admission;
  const int32_t at = holder_find(t.sources, source, home_of(t, source));
  if (at == kNone) return kNone;
  for (int32_t i = t.sources.records[at].half_open.newest; i != kNone;
       i = server->slots[i].links[KESTU_SECURE_SOURCE].older) {
    const kestu_secure_session& s = server->slots[i];
    if (s.port_be == port_be && memcmp(s.initiation, message, kInitiation) == 0) return i;
  }
  return kNone;
}

int32_t kestu_secure_slot_for_handshake(kestu_secure_server* server, const uint8_t source[16], int64_t now) {
  Tables& t = *server->admission;
  uint8_t site_prefix[16];
  site_of(source, site_prefix);
  const int32_t own_source = holder_find(t.sources, source, home_of(t, source));
  const int32_t own_site = holder_find(t.sites, site_prefix, home_of(t, site_prefix));
  if (own_source != kNone && t.sources.records[own_source].half_open.count >= KESTU_SECURE_HALF_OPEN_PER_SOURCE) {
    return t.sources.records[own_source].half_open.oldest;
  }
  if (own_site != kNone && t.sites.records[own_site].half_open.count >= KESTU_SECURE_HALF_OPEN_PER_SOURCE) {
    return t.sites.records[own_site].half_open.oldest;
  }
  if (kestu_secure_held(server) < KESTU_SECURE_SESSION_SLOTS) return int32_t(next_free(t));

  // Max-min fairness: taking from a site that would then hold fewer than the
  // asker's would only move the shortage around. Inside the site the largest
  // source gives first, so that a NAT's players beside a flood there stay.
  const Holder& largest = t.sites.records[rank_top(t, t.sites_by_total)];
  const Holder& largest_source = t.sources.records[rank_top(t, largest.sources)];
  const uint32_t asker = own_site != kNone ? total(t.sites.records[own_site]) : 0;
  const bool over_share = total(largest) > asker + 1;
  int32_t taken = kNone;
  if (over_share) {
    taken = least_active_idle(server->slots, largest_source.half_open, largest_source.data, now);
    if (taken == kNone) taken = least_active_idle(server->slots, largest.half_open, largest.data, now);
  }
  if (taken == kNone) taken = least_active_idle(server->slots, t.half_open, t.data, now);
  // Nothing idle is left anywhere: every slot is live.
  if (taken == kNone && over_share && total(largest) > KESTU_SECURE_LIVE_PROTECTED) taken = largest_source.data.oldest;
  if (taken == kNone) server->full += 1;
  return taken;
}

void kestu_secure_slot_answered(kestu_secure_server* server, uint32_t index, const uint8_t source[16], uint16_t port_be,
                                const uint8_t* message, int64_t now) {
  kestu_secure_session& slot = server->slots[index];
  slot.last_activity_ms = now;
  memcpy(slot.initiation, message, kInitiation);
  memcpy(slot.source, source, 16);
  slot.port_be = port_be;
  link_slot(server, index, KESTU_SECURE_LIST_HALF_OPEN);
  server->admission->cursor = (index + 1) % KESTU_SECURE_SESSION_SLOTS;
}

// A bucket gains KESTU_SECURE_HANDSHAKES_PER_SECOND units a millisecond, so a
// full one is one whose time has come.
bool kestu_secure_budget_take(kestu_secure_server* server, const uint8_t source[16], int64_t now) {
  Tables& t = *server->admission;
  uint8_t site[16];
  site_of(source, site);
  int64_t& full_at = t.handshake_budget[home_of(t, site) & kBudgetMask];
  const int64_t at = now * KESTU_SECURE_HANDSHAKES_PER_SECOND;
  const int64_t after = std::max(full_at, at) + kHandshakeCost;
  if (after > at + KESTU_SECURE_HANDSHAKE_BURST * kHandshakeCost) {
    server->limited += 1;
    return false;
  }
  full_at = after;
  return true;
}
