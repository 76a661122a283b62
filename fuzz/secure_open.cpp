// Opens arbitrary datagrams on both sides of the secure transport: a server
// with a known key and a client with an established session, which has sent
// its first data. The server starts each input from one of four tables made
// over a clock of the harness's own. Two are full, 16,384 sessions made over
// 4 s and shared by the established client's source, a largest IPv4 source of
// 6,000 sessions, an IPv6 /48 of 1,500 /64s and 2,000 IPv4 sources of four or
// five each:
//   0: one in eight of the small sources' slots half-open, a source and a /48
//      one short of their half-open cap (10.0.2.1, and /64s 2001:db8:1:N::);
//   1: every slot live, so that a handshake meets the protected share.
// Two hold half the table besides the client's, made over 2 s, all live:
//   2: 8,192 sessions with data from 10.0.1.1, its cap of slots with data;
//   3: 8,192 sessions with data from as many /64s of 2001:db8:2::/48, the
//      site's cap; so that one more session with data meets the cap.
// Moving that clock on, an input meets live and idle slots and the sharing of
// a full table between sites and sources; sealing data on the sessions the
// harness holds the keys of (the tables' and those its own handshake message
// opens during the input), it moves them in the lists. After each input the
// server is compared with its start page by page: the invariants are checked
// over the slots, records and index entries that differ, and those pages
// alone are put back (walking and copying the whole tables would cost
// milliseconds an input); the first input and every kWalkEvery-th walk the
// whole tables too.
//
// An input is one byte, then a series of records:
//   u8  bits 0 and 1: the table; the rest: handshakes left in every bucket (0 to 63)
// and each record:
//   u8  bit 0: to the server (else to the client); the rest: the plaintext
//       capacity (127: 2048), small ones reaching the too-small path; 126 to
//       the server: the datagram is a packet to seal on the session of slot
//       (source mod 16,384), when the harness holds its keys
//   u8  the clock moves on this many tenths of a second first
//   u16 source, big-endian: 0 the established client's 127.0.0.1; below
//       0x8000 the IPv4 address 10.H.L.1, where the tables' sources are 1 (the
//       largest), 2 (near its cap) and 3 to 2002; from 0x8000 on a host of the
//       IPv6 /64 2001:db8:S:N::, S bits 12 to 14 and N the low 12 bits, where
//       the tables' /48s are S 0, N 1 to 1,500, S 1, N 1 to 255 and S 2, N 1 to
//       8,192 (so all but N 0 that an input can name)
//   u8  the port is 40000 plus this
//   u16 length of the datagram, little-endian (past the end: the rest)
//   the datagram
// A client datagram always comes from the server's address.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "game/foundation/encoding.h"
#include "net/clock.h"
#include "net/kestu_net.h"
#include "net/secure_admission.h"
#include "net/secure_internal.h"

namespace {

uint64_t g_clock_ns = 1000000000000;
uint64_t DrivenClock(void*) { return g_clock_ns; }
int64_t NowMs() { return int64_t(g_clock_ns / 1000000); }

constexpr uint32_t kLargest = 6000;
constexpr uint32_t kSiteNetworks = 1500;
constexpr uint32_t kSmallSources = 2000;
constexpr uint32_t kNearCap = KESTU_SECURE_HALF_OPEN_PER_SOURCE - 1;
constexpr size_t kSealOnAKnownSession = 126;

// A session whose keys the harness holds, by slot.
struct Known {
  uint64_t id;  // 0: none
  uint8_t send_key[KESTU_KEY_SIZE];
  uint64_t counter;
};

kestu_addr Source(uint16_t source, uint8_t port) {
  char text[64];
  if (source == 0) {
    snprintf(text, sizeof text, "127.0.0.1");
  } else if (source < 0x8000) {
    snprintf(text, sizeof text, "10.%u.%u.1", unsigned(source >> 8), unsigned(source & 255));
  } else {
    snprintf(text, sizeof text, "2001:db8:%x:%x::%x", unsigned(source >> 12 & 7), unsigned(source & 0xFFF),
             unsigned(port) + 1);
  }
  kestu_addr a{};
  kestu_addr_resolve(&a, text, uint16_t(40000 + port));
  return a;
}

// The whole tables are walked on the first input and every kWalkEvery-th
// after it: a few hundred inputs' time, for what the check of changes cannot
// see (a list closed into a loop apart from its ends).
constexpr uint64_t kWalkEvery = 1024;

// Tables are compared with their start a page at a time: memcmp reads the
// 10 MB in a third of a millisecond, and an input changes few pages. Blocks
// of pages are compared first, since each call costs the sanitizer's look at
// both ranges besides.
constexpr size_t kPage = 4096;
constexpr size_t kBlock = 16 * kPage;

// The pages of `now` (offsets, ascending) that differ from `then`.
void DifferingPages(const void* now, const void* then, size_t size, std::vector<size_t>* pages) {
  pages->clear();
  const auto* a = static_cast<const uint8_t*>(now);
  const auto* b = static_cast<const uint8_t*>(then);
  for (size_t block = 0; block < size; block += kBlock) {
    const size_t end = std::min(block + kBlock, size);
    if (memcmp(a + block, b + block, end - block) == 0) continue;
    for (size_t at = block; at < end; at += kPage) {
      if (memcmp(a + at, b + at, std::min(kPage, end - at)) != 0) pages->push_back(at);
    }
  }
}

// The entries of an array (`count` of `entry` bytes, from `offset` in the
// blocks) on those pages that differ, ascending.
void DifferingEntries(const void* now, const void* then, size_t offset, size_t entry, size_t count,
                      const std::vector<size_t>& pages, std::vector<int32_t>* out) {
  out->clear();
  const auto* a = static_cast<const uint8_t*>(now) + offset;
  const auto* b = static_cast<const uint8_t*>(then) + offset;
  const size_t end = offset + entry * count;
  size_t next = 0;  // entries below it are done: one may lie across two pages
  for (const size_t page : pages) {
    if (page + kPage <= offset || page >= end) continue;
    const size_t last = (std::min(page + kPage, end) - 1 - offset) / entry;
    for (size_t i = std::max(next, (std::max(page, offset) - offset) / entry); i <= last; ++i) {
      if (memcmp(a + i * entry, b + i * entry, entry) != 0) out->push_back(int32_t(i));
    }
    next = last + 1;
  }
}

// One of the starts: a server that inputs change, and its slots, tables and
// the keys the harness holds as they were, to check against and put back.
struct Start {
  kestu_secure_server* server = nullptr;  // the harness's for its run
  kestu_secure_server fields{};           // the server's counters and pointers
  std::vector<kestu_secure_session> slots;
  std::unique_ptr<kestu_secure_admission> admission = std::make_unique<kestu_secure_admission>();
  std::vector<Known> known, known_then;
  uint64_t clock_ns = 0;

  void Take() {
    fields = *server;
    slots.assign(server->slots, server->slots + KESTU_SECURE_SESSION_SLOTS);
    *admission = *server->admission;
    known_then = known;
    clock_ns = g_clock_ns;
  }
};

struct Sides {
  kestu_secure_server* server = nullptr;
  kestu_udp server_ep, client_ep;
  kestu_addr server_addr{}, client_addr{};
  uint8_t ksti[KESTU_SECURE_KSTI_SIZE] = {};
  kestu_noise initiated;
  uint8_t ephemeral[KESTU_KEY_SIZE];
  static constexpr int kStarts = 4;
  Start start[kStarts];
  Start* live = nullptr;                // the start the input runs on
  std::vector<uint32_t> known_written;  // what the input changed of live->known
  uint64_t checked = 0;                 // inputs checked
  bool opened = false;                  // data opened on the server during the input
  // Scratch of the check: pages and entries that differ from the start.
  std::vector<size_t> slot_pages, table_pages;
  std::vector<int32_t> slots, sources, sites, source_entries, site_entries;

  Sides() {
    kestu_net_set_time_source(&DrivenClock, nullptr);
    uint8_t priv[KESTU_KEY_SIZE];
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) priv[i] = uint8_t(i + 1);
    kestu_secure_server* server = kestu_secure_server_create(priv);
    kestu_udp_secure_server(&server_ep, server);
    uint8_t pub[KESTU_KEY_SIZE];
    kestu_secure_server_public_key(server, pub);
    kestu_udp_secure_client(&client_ep, pub);
    kestu_addr_resolve(&server_addr, "127.0.0.1", 5019);
    kestu_addr_resolve(&client_addr, "127.0.0.1", 40000);
    uint8_t d[KESTU_SECURE_MAX_DATAGRAM], reply[KESTU_SECURE_MAX_DATAGRAM], plain[2048];
    const uint8_t query[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};
    size_t n = kestu_secure_seal(&client_ep, &server_addr, query, sizeof(query), d);
    size_t reply_length = 0;
    kestu_addr from = client_addr;
    kestu_secure_open(&server_ep, &from, d, n, plain, sizeof(plain), reply, &reply_length);
    memcpy(d, reply, reply_length);
    from = server_addr;
    kestu_secure_open(&client_ep, &from, d, reply_length, plain, sizeof(plain), reply, &reply_length);
    // The query held through the handshake goes out now: the client's slot has data, as a playing client's has.
    memcpy(d, reply, reply_length);
    from = client_addr;
    kestu_secure_open(&server_ep, &from, d, reply_length, plain, sizeof(plain), reply, &reply_length);

    // One KSTI with a fixed ephemeral key costs the harness one Diffie-Hellman a session.
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) ephemeral[i] = uint8_t(0x21 + i);
    kestu_noise_init(&initiated, kestu_secure_prologue, sizeof(kestu_secure_prologue), pub);
    uint8_t* cursor = ksti;
    memcpy(cursor, "KSTI", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
    cursor += 4;
    kestu_put_u32(&cursor, 1);
    kestu_noise_write1(&initiated, ephemeral, pub, nullptr, 0, cursor);

    // A server for each start, holding the established client's session, with one hash key.
    start[0].server = server;
    for (int variant = 1; variant < kStarts; ++variant) {
      start[variant].server = kestu_secure_server_create(priv);
      kestu_secure_server* other = start[variant].server;
      kestu_secure_session* slots = other->slots;
      kestu_secure_admission* admission = other->admission;
      *other = *server;
      other->slots = slots;
      other->admission = admission;
      memcpy(other->slots, server->slots, KESTU_SECURE_SESSION_SLOTS * sizeof(kestu_secure_session));
      *other->admission = *server->admission;
    }
    const uint64_t begin_ns = g_clock_ns;
    for (int variant = 0; variant < kStarts; ++variant) {
      live = &start[variant];
      kestu_udp_secure_server(&server_ep, live->server);
      live->known.assign(KESTU_SECURE_SESSION_SLOTS, Known{});
      g_clock_ns = begin_ns;
      if (variant < 2) {
        Fill(variant == 1);
      } else {
        FillToACap(variant == 3);
      }
      live->Take();
      // The input's check takes its start to hold every invariant.
      Walk();
    }
    known_written.clear();
  }

  // A session from the address, with data unless half-open is asked for.
  void Session(const char* address, uint16_t port, bool half_open) {
    kestu_addr from{};
    kestu_addr_resolve(&from, address, port);
    uint8_t plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t reply_length = 0;
    kestu_addr sender = from;
    // Filled past the handshake budget, which each input then sets.
    kestu_secure_admission& tables = *live->server->admission;
    memset(tables.handshake_budget, 0, sizeof tables.handshake_budget);
    kestu_secure_open(&server_ep, &sender, ksti, sizeof ksti, plain, sizeof plain, reply, &reply_length);
    Known* k = Learn(reply, reply_length);
    if (k == nullptr || half_open) return;
    const uint8_t packet[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};
    uint8_t d[KESTU_SECURE_MAX_DATAGRAM];
    size_t n = kestu_secure_seal_data(k->send_key, k->id, k->counter++, packet, sizeof packet, d);
    sender = from;
    kestu_secure_open(&server_ep, &sender, d, n, plain, sizeof plain, reply, &reply_length);
  }

  // The keys of a session the server answered the harness's own handshake
  // message with, kept by slot; null for any other reply.
  Known* Learn(const uint8_t* reply, size_t length) {
    if (length != KESTU_SECURE_KSTR_SIZE || memcmp(reply, "KSTR", 4) != 0) return nullptr;
    kestu_noise noise = initiated;
    uint8_t payload[8], receive_key[KESTU_KEY_SIZE];
    Known k{};
    if (!kestu_noise_read2(&noise, ephemeral, reply + 4, 56, payload, k.send_key, receive_key)) return nullptr;
    const uint8_t* pc = payload;
    k.id = kestu_get_u64(&pc);
    Known& kept = live->known[k.id % KESTU_SECURE_SESSION_SLOTS];
    kept = k;
    known_written.push_back(uint32_t(k.id % KESTU_SECURE_SESSION_SLOTS));
    return &kept;
  }

  // The other 16,383 slots, each session from its own port or /64.
  void Fill(bool live) {
    char text[64];
    uint32_t filled = 1;
    auto next = [&](const char* address, uint16_t port, bool half_open) {
      if (filled % 4096 == 0) g_clock_ns += 1000000000;
      Session(address, port, half_open);
      filled += 1;
    };
    for (uint32_t i = 0; i < kLargest; ++i) next("10.0.1.1", uint16_t(1024 + i), false);
    for (uint32_t i = 1; i <= kSiteNetworks; ++i) {
      snprintf(text, sizeof text, "2001:db8:0:%x::1", i);
      next(text, 1024, false);
    }
    if (!live) {
      for (uint32_t i = 0; i < kNearCap; ++i) next("10.0.2.1", uint16_t(1024 + i), true);
      for (uint32_t i = 1; i <= kNearCap; ++i) {
        snprintf(text, sizeof text, "2001:db8:1:%x::1", i);
        next(text, 1024, true);
      }
    }
    for (uint32_t i = 0; filled < KESTU_SECURE_SESSION_SLOTS; ++i) {
      const uint32_t source = 3 + i % kSmallSources;
      snprintf(text, sizeof text, "10.%u.%u.1", source >> 8, source & 255);
      next(text, uint16_t(1024 + i / kSmallSources), !live && i % 8 == 0);
    }
  }

  // Half the table besides the client's, all with data: one IPv4 source, or as many /64s of one /48.
  void FillToACap(bool site) {
    char text[64];
    for (uint32_t i = 0; i < KESTU_SECURE_DATA_PER_SOURCE; ++i) {
      if (i > 0 && i % 4096 == 0) g_clock_ns += 1000000000;
      if (site) {
        snprintf(text, sizeof text, "2001:db8:2:%x::1", i + 1);
        Session(text, 1024, false);
      } else {
        Session("10.0.1.1", uint16_t(1024 + i), false);
      }
    }
  }

  // Runs the input on the start it asks for.
  void Restart(int variant, uint32_t left) {
    live = &start[variant];
    kestu_udp_secure_server(&server_ep, live->server);
    *live->server = live->fields;
    g_clock_ns = live->clock_ns;
    // Every bucket with `left` handshakes in it: a bucket counts in thousandths
    // of a handshake and gains KESTU_SECURE_HANDSHAKES_PER_SECOND a millisecond.
    constexpr int64_t kHandshake = 1000;
    const int64_t full_at =
        NowMs() * KESTU_SECURE_HANDSHAKES_PER_SECOND + (KESTU_SECURE_HANDSHAKE_BURST - int64_t(left)) * kHandshake;
    for (int64_t& bucket : live->server->admission->handshake_budget) bucket = full_at;
  }

  // Whether the input may have changed the tables: only a handshake answered,
  // data opened or a slot gone idle does (nobody else holds a session's keys),
  // and each shows in the counters. The tables are compared with the start
  // whenever they are walked, so that a change without a count still shows.
  bool MayHaveChanged() const {
    const kestu_secure_server& s = *live->server;
    const kestu_secure_server& was = live->fields;
    return opened || s.handshakes != was.handshakes || s.full != was.full || s.limited != was.limited ||
           s.unknown != was.unknown || s.bad != was.bad || s.replays != was.replays;
  }

  // Checks what the input changed, now and then the whole tables too, and puts the start back.
  void Check() {
    kestu_secure_server* server = live->server;
    const bool changed = MayHaveChanged();
    // The first input of a run is walked too, so that a run of one kept input is.
    const bool walk = checked++ % kWalkEvery == 0;
    opened = false;
    for (const uint32_t i : known_written) live->known[i] = live->known_then[i];
    known_written.clear();
    if (!changed && !walk) return;
    const kestu_secure_admission& start = *live->admission;
    constexpr size_t kSlotBytes = KESTU_SECURE_SESSION_SLOTS * sizeof(kestu_secure_session);
    DifferingPages(server->slots, live->slots.data(), kSlotBytes, &slot_pages);
    DifferingPages(server->admission, &start, sizeof start, &table_pages);
    DifferingEntries(server->slots, live->slots.data(), 0, sizeof(kestu_secure_session), KESTU_SECURE_SESSION_SLOTS,
                     slot_pages, &slots);
    const auto in_tables = [&](size_t offset, size_t entry, size_t count, std::vector<int32_t>* out) {
      DifferingEntries(server->admission, &start, offset, entry, count, table_pages, out);
    };
    in_tables(offsetof(kestu_secure_admission, sources.records), sizeof(kestu_secure_holder),
              KESTU_SECURE_SESSION_SLOTS, &sources);
    in_tables(offsetof(kestu_secure_admission, sites.records), sizeof(kestu_secure_holder), KESTU_SECURE_SESSION_SLOTS,
              &sites);
    in_tables(offsetof(kestu_secure_admission, sources.index), sizeof(int32_t), KESTU_SECURE_INDEX_ENTRIES,
              &source_entries);
    in_tables(offsetof(kestu_secure_admission, sites.index), sizeof(int32_t), KESTU_SECURE_INDEX_ENTRIES,
              &site_entries);
    const kestu_secure_admission_changes changes{live->slots.data(), &start,      slots, sources, sites,
                                                 source_entries,     site_entries};
    if (!changed &&
        !(slots.empty() && sources.empty() && sites.empty() && source_entries.empty() && site_entries.empty())) {
      Broken("an input changed the tables without a counter showing it");
    }
    char why[256];
    if (!kestu_secure_admission_check_changes(server, changes, NowMs(), why, sizeof why)) Broken(why);
    if (walk) Walk();

    const auto* slots_then = reinterpret_cast<const uint8_t*>(live->slots.data());
    for (const size_t page : slot_pages) {
      memcpy(reinterpret_cast<uint8_t*>(server->slots) + page, slots_then + page, std::min(kPage, kSlotBytes - page));
    }
    for (const size_t page : table_pages) {
      memcpy(reinterpret_cast<uint8_t*>(server->admission) + page, reinterpret_cast<const uint8_t*>(&start) + page,
             std::min(kPage, sizeof start - page));
    }
  }

  void Walk() const {
    char why[256];
    if (!kestu_secure_admission_check(live->server, NowMs(), why, sizeof why)) Broken(why);
  }

  [[noreturn]] static void Broken(const char* why) {
    fprintf(stderr, "admission tables broken: %s\n", why);
    __builtin_trap();
  }
};

Sides* g_sides = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_sides = new Sides;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sides& sides = *g_sides;
  if (size < 1) return 0;
  sides.Restart(data[0] & 3, data[0] >> 2);
  data += 1;
  size -= 1;
  while (size >= 7) {
    const bool to_server = (data[0] & 1) != 0;
    size_t capacity = data[0] >> 1;
    if (capacity == 127) capacity = 2048;
    g_clock_ns += uint64_t(data[1]) * 100000000;
    const uint16_t source = uint16_t(data[2] << 8 | data[3]);
    const uint8_t port = data[4];
    size_t length = size_t(data[5] | data[6] << 8);
    data += 7;
    size -= 7;
    if (length > size) length = size;
    uint8_t plain[2048], reply[KESTU_SECURE_MAX_DATAGRAM], sealed[KESTU_SECURE_MAX_DATAGRAM];
    size_t reply_length = 0;
    kestu_addr from = to_server ? Source(source, port) : sides.server_addr;
    kestu_udp* ep = to_server ? &sides.server_ep : &sides.client_ep;
    const uint8_t* datagram = data;
    size_t datagram_length = length;
    if (to_server && capacity == kSealOnAKnownSession) {
      Known& k = sides.live->known[source % KESTU_SECURE_SESSION_SLOTS];
      if (k.id != 0) {
        sides.known_written.push_back(source % KESTU_SECURE_SESSION_SLOTS);
        datagram_length = kestu_secure_seal_data(k.send_key, k.id, k.counter++, data,
                                                 std::min<size_t>(length, KESTU_SECURE_MAX_PACKET), sealed);
        datagram = sealed;
      }
      capacity = sizeof plain;
    }
    kestu_secure_outcome outcome = KESTU_SECURE_IGNORED;
    size_t n = kestu_secure_open_relayed(ep, &from, from.socket_address.addr, datagram, datagram_length, plain,
                                         capacity, reply, &reply_length, &outcome);
    if (n > capacity || n > datagram_length || reply_length > KESTU_SECURE_MAX_DATAGRAM) __builtin_trap();
    if (to_server && outcome == KESTU_SECURE_DATA_OPENED) sides.opened = true;
    if (to_server) sides.Learn(reply, reply_length);
    data += length;
    size -= length;
  }
  sides.Check();
  return 0;
}
