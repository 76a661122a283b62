// Tests of how the secure server shares its 16,384 session slots between
// sources under floods, on a driven clock: live sessions stay, every source
// keeps its share of the idle ones, and a fresh client is answered while any
// slot is idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/foundation/encoding.h"
#include "net/secure_internal.h"
#include "net/udp.h"
#include "tests/net/net_test_support.h"

namespace {

using kestu_test::FakeClock;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSlots = KESTU_SECURE_SESSION_SLOTS;
constexpr uint32_t kLoadTestHost = 4157;  // 4,096 thin clients, 60 simulating ones, the directory query

kestu_addr At(const std::string& text, uint16_t port) {
  kestu_addr a{};
  EXPECT_EQ(kestu_addr_resolve(&a, text.c_str(), port), 1) << text;
  return a;
}

// A server and sessions made cheaply: every client sends the same KSTI (one
// fixed ephemeral key) from its own address and port, so each costs the
// server a full handshake and the test one Diffie-Hellman. The sharing is
// tested apart from the handshake budget: unless asked for, every handshake
// finds its source's bucket full.
class Table {
 public:
  struct Session {
    uint64_t id;
    uint8_t send_key[KESTU_KEY_SIZE];
    uint64_t counter;
    kestu_addr from;
  };

  explicit Table(bool budget = false) : budget_(budget) {
    uint8_t priv[KESTU_KEY_SIZE];
    for (int i = 0; i < 32; ++i) priv[i] = uint8_t(1 + i);
    server_ = kestu_secure_server_create(priv);
    // A fixed key, so that which sources share a bucket is the same every run.
    memset(server_->source_key, 0x5A, sizeof server_->source_key);
    kestu_udp_secure_server(&ep_, server_);
    kestu_secure_server_public_key(server_, server_public_);
    for (int i = 0; i < 32; ++i) ephemeral_[i] = uint8_t(0x21 + i);
    kestu_noise_init(&initiated_, kestu_secure_prologue, sizeof(kestu_secure_prologue), server_public_);
    uint8_t* cursor = ksti_;
    memcpy(cursor, "KSTI", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
    cursor += 4;
    kestu_put_u32(&cursor, 1);
    EXPECT_EQ(kestu_noise_write1(&initiated_, ephemeral_, server_public_, nullptr, 0, cursor), 48u);
  }
  ~Table() {
    kestu_udp_close(&ep_);
    kestu_secure_server_destroy(server_);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // A handshake from the address, followed by one data datagram when `data`;
  // false when the server did not answer.
  bool Handshake(const kestu_addr& from, Session* out, bool data = true) {
    kestu_addr sender = from;
    uint8_t plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t reply_length = 0;
    if (!budget_) memset(server_->handshake_budget, 0, sizeof server_->handshake_budget);
    kestu_secure_open(&ep_, &sender, ksti_, sizeof ksti_, plain, sizeof plain, reply, &reply_length);
    if (reply_length != KESTU_SECURE_KSTR_SIZE) return false;
    kestu_noise noise = initiated_;
    uint8_t payload[8], receive_key[KESTU_KEY_SIZE];
    EXPECT_TRUE(kestu_noise_read2(&noise, ephemeral_, reply + 4, 56, payload, out->send_key, receive_key));
    const uint8_t* cursor = payload;
    out->id = kestu_get_u64(&cursor);
    out->counter = 0;
    out->from = from;
    return !data || Send(out);
  }
  Session Handshake(const kestu_addr& from) {
    Session s{};
    EXPECT_TRUE(Handshake(from, &s));
    return s;
  }

  // One data datagram on the session; true when the server took it.
  bool Send(Session* s) {
    static const uint8_t kPacket[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};
    uint8_t d[KESTU_SECURE_MAX_DATAGRAM], plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t n = kestu_secure_seal_data(s->send_key, s->id, s->counter++, kPacket, sizeof kPacket, d);
    kestu_addr sender = s->from;
    size_t reply_length = 0;
    return kestu_secure_open(&ep_, &sender, d, n, plain, sizeof plain, reply, &reply_length) == sizeof kPacket;
  }

  bool Holds(const Session& s) const { return server_->slots[s.id % kSlots].session_id == s.id; }
  uint32_t Held() const { return server_->held; }
  size_t Held(const std::vector<Session>& sessions) const {
    return size_t(std::count_if(sessions.begin(), sessions.end(), [&](const Session& s) { return Holds(s); }));
  }
  // The lists, counts and free bits agree with the slots themselves: what a
  // slip in the bookkeeping would break long before a user noticed.
  void ExpectConsistent(const char* when) const {
    std::map<std::string, std::pair<uint32_t, uint32_t>> counted;  // source: half-open, data
    uint32_t linked = 0;
    for (uint32_t i = 0; i < kSlots; ++i) {
      const kestu_secure_session& slot = server_->slots[i];
      const bool free = (server_->free_slots[i / 64] >> (i % 64) & 1) != 0;
      ASSERT_EQ(free, slot.list == KESTU_SECURE_LIST_NONE) << when << ": slot " << i;
      if (free) continue;
      linked += 1;
      auto& c = counted[std::string(reinterpret_cast<const char*>(slot.source), 16)];
      (slot.list == KESTU_SECURE_LIST_HALF_OPEN ? c.first : c.second) += 1;
    }
    EXPECT_EQ(server_->held, linked) << when;
    size_t sources = 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < KESTU_SECURE_SOURCE_ENTRIES; ++i) {
      const kestu_secure_source& e = server_->sources[i];
      const uint32_t total = e.half_open.count + e.data.count;
      if (total == 0) continue;
      sources += 1;
      largest = std::max(largest, total);
      auto it = counted.find(std::string(reinterpret_cast<const char*>(e.source), 16));
      ASSERT_NE(it, counted.end()) << when << ": entry " << i;
      EXPECT_EQ(e.half_open.count, it->second.first) << when << ": entry " << i;
      EXPECT_EQ(e.data.count, it->second.second) << when << ": entry " << i;
      bool listed = false;
      int32_t j = server_->holding[total];
      // Bounded, so that a list broken into a cycle fails instead of hanging.
      for (uint32_t step = 0; j != -1 && !listed && step < KESTU_SECURE_SOURCE_ENTRIES; ++step) {
        listed = j == int32_t(i);
        j = server_->sources[j].same_next;
      }
      EXPECT_TRUE(listed) << when << ": entry " << i << " among the sources holding " << total;
    }
    EXPECT_EQ(sources, counted.size()) << when;
    EXPECT_GE(server_->most_held, largest) << when;
  }

  kestu_secure_counters Counters() const {
    kestu_secure_counters c;
    kestu_secure_server_stats(server_, &c);
    return c;
  }
  uint64_t Full() const { return Counters().full; }

  // What the server's open says it did with the datagram.
  kestu_secure_outcome Outcome(const kestu_addr& from, const uint8_t* d, size_t n) {
    uint8_t plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    kestu_addr sender = from;
    size_t reply_length = 0;
    auto outcome = kestu_secure_outcome(-1);
    kestu_secure_open_relayed(&ep_, &sender, from.socket_address.addr, d, n, plain, sizeof plain, reply, &reply_length,
                              &outcome);
    return outcome;
  }
  const uint8_t* Ksti() const { return ksti_; }

  // A KSTI whose tag does not verify: what it costs shows in the counters.
  void SendForged(const kestu_addr& from) {
    uint8_t forged[KESTU_SECURE_KSTI_SIZE], plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    memcpy(forged, ksti_, sizeof forged);
    forged[8 + 32] ^= 1;
    kestu_addr sender = from;
    size_t reply_length = 0;
    kestu_secure_open(&ep_, &sender, forged, sizeof forged, plain, sizeof plain, reply, &reply_length);
    EXPECT_EQ(reply_length, 0u);
  }

 private:
  bool budget_;
  kestu_udp ep_;
  kestu_secure_server* server_ = nullptr;
  uint8_t server_public_[KESTU_KEY_SIZE];
  uint8_t ephemeral_[KESTU_KEY_SIZE];
  kestu_noise initiated_;
  uint8_t ksti_[KESTU_SECURE_KSTI_SIZE] = {};
};

TEST(SessionSources, AreIpv4AddressesAndIpv6NetworksInSitesOfIpv6Slash48s) {
  struct Case {
    const char* a;
    const char* b;
    bool same_source, same_site;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1", true, true},
      {"10.0.0.1", "10.0.0.2", false, false},
      {"10.0.0.1", "::ffff:10.0.0.1", true, true},
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true, true},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false, true},
      {"2001:db8:1:ffff::1", "2001:db8:1::", false, true},
      {"2001:db8:1:2::1", "2001:db8:2:2::1", false, false},
      {"::1", "::ffff:127.0.0.1", false, false},
      {"::ffff:0.0.0.0", "::", false, false},
  };
  for (const Case& c : cases) {
    const kestu_addr x = At(c.a, 1), y = At(c.b, 2);
    const uint8_t* a = x.socket_address.addr;
    const uint8_t* b = y.socket_address.addr;
    uint8_t sa[16], sb[16], ga[16], gb[16];
    kestu_addr_source(a, sa);
    kestu_addr_source(b, sb);
    kestu_addr_site(a, ga);
    kestu_addr_site(b, gb);
    EXPECT_EQ(memcmp(sa, sb, 16) == 0, c.same_source) << c.a << " and " << c.b << ": source";
    EXPECT_EQ(memcmp(ga, gb, 16) == 0, c.same_site) << c.a << " and " << c.b << ": site";
  }
}

struct FloodCase {
  const char* what;
  bool ipv6;
  int flooders;
  bool host;  // a load-test host holds its sessions from the start
};

class FloodsFromFewSources : public ::testing::TestWithParam<FloodCase> {};

// Flooders take sessions in turn, each from ever new ports (IPv4) or ever new
// addresses of its /64 (IPv6), past the point where the table is full. The
// flood lasts 6.5 s and sends no more on its sessions, so its first ones are
// idle again when the table fills; the host's clients send every second.
TEST_P(FloodsFromFewSources, LeaveEverySourceItsShareAndAnswerAFreshClient) {
  const FloodCase& c = GetParam();
  FakeClock clock;
  Table table;
  auto flooder_at = [&](int f, uint32_t i) {
    if (c.ipv6) {
      char text[64];
      snprintf(text, sizeof text, "2001:db8:0:%x::%x:%x", f + 1, i >> 16, i & 0xFFFF);
      return At(text, uint16_t(1024 + (i & 0x7FFF)));
    }
    return At("10.0.0." + std::to_string(f + 1), uint16_t(1024 + i));
  };

  std::vector<Table::Session> host;
  if (c.host) {
    for (uint32_t i = 0; i < kLoadTestHost; ++i) {
      host.push_back(table.Handshake(At(c.ipv6 ? "2001:db8:ffff::7" : "198.51.100.7", uint16_t(1024 + i))));
    }
  }
  std::vector<std::vector<Table::Session>> flood(size_t(c.flooders));
  for (uint32_t i = 0; i < kSlots + 256; ++i) {
    int f = int(i % uint32_t(c.flooders));
    Table::Session s;
    if (table.Handshake(flooder_at(f, i), &s)) flood[size_t(f)].push_back(s);
    if (i % 256 == 0) clock.AdvanceMs(100);
    if (i % 2560 == 0) {
      for (auto& h : host) table.Send(&h);
    }
  }
  // Keeping every session busy changes nobody's share.
  for (auto* sessions : {&host, &flood[0], &flood.back()}) {
    for (auto& s : *sessions) {
      if (table.Holds(s)) {
        EXPECT_TRUE(table.Send(&s));
      }
    }
  }

  table.ExpectConsistent("after the flood");
  // The flooders share out evenly what the host's live sessions leave.
  const size_t share = std::min<size_t>((kSlots - host.size()) / size_t(c.flooders), KESTU_SECURE_DATA_PER_SOURCE);
  size_t held = table.Held(host);
  for (int f = 0; f < c.flooders; ++f) {
    size_t n = table.Held(flood[size_t(f)]);
    EXPECT_GE(n, share) << "flooder " << f;
    held += n;
  }
  EXPECT_EQ(table.Held(host), host.size()) << "live, so kept whole";
  const size_t wanted = (c.host ? kLoadTestHost : 0) + size_t(c.flooders) * KESTU_SECURE_DATA_PER_SOURCE;
  EXPECT_EQ(held, std::min<size_t>(wanted, kSlots));

  // Once every session has been quiet for 5 s, a fresh client is answered at once and its data arrives.
  clock.AdvanceMs(KESTU_SECURE_LIVE_MS + 1);
  Table::Session fresh;
  ASSERT_TRUE(table.Handshake(At(c.ipv6 ? "2001:db8:beef::1" : "192.0.2.1", 40000), &fresh));
  EXPECT_TRUE(table.Send(&fresh));
}

INSTANTIATE_TEST_SUITE_P(SessionSharing, FloodsFromFewSources,
                         ::testing::Values(FloodCase{"Ipv4OneFlooder", false, 1, false},
                                           FloodCase{"Ipv6OneFlooderAndTheHost", true, 1, true},
                                           FloodCase{"Ipv6TwoFlooders", true, 2, false},
                                           FloodCase{"Ipv4TwoFloodersAndTheHost", false, 2, true},
                                           FloodCase{"Ipv4ThreeFlooders", false, 3, false},
                                           FloodCase{"Ipv6ThreeFloodersAndTheHost", true, 3, true},
                                           FloodCase{"Ipv6EightFlooders", true, 8, false},
                                           FloodCase{"Ipv4EightFloodersAndTheHost", false, 8, true}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.what; });

// Sources of 344, 8,001, 7,999 and 40 sessions, a second apart, fill the table;
// then each step lets the next ones go quiet.
TEST(SessionSharing, AFullTableGivesTheLargestSourcesIdleSlotThenAnyonesAndNeverALiveOne) {
  FakeClock clock;
  Table table;
  std::vector<Table::Session> small, largest, second, players;
  for (uint32_t i = 0; i < 344; ++i) small.push_back(table.Handshake(At("10.0.0.3", uint16_t(1024 + i))));
  clock.AdvanceMs(1000);
  for (uint32_t i = 0; i < 8001; ++i) largest.push_back(table.Handshake(At("10.0.0.1", uint16_t(1024 + i))));
  for (uint32_t i = 0; i < 7999; ++i) second.push_back(table.Handshake(At("10.0.0.2", uint16_t(1024 + i))));
  clock.AdvanceMs(1000);
  for (uint32_t i = 0; i < 40; ++i) players.push_back(table.Handshake(At("203.0.113.5", uint16_t(1024 + i))));

  // Every slot is live, the oldest quiet for exactly 5 s: nothing is answered.
  clock.AdvanceMs(KESTU_SECURE_LIVE_MS - 2000);
  Table::Session s;
  const uint64_t full = table.Full();
  EXPECT_FALSE(table.Handshake(At("192.0.2.1", 1024), &s));
  EXPECT_EQ(table.Full(), full + 1);

  // The largest source's slots are all live: the least recently active idle slot of anyone.
  clock.AdvanceMs(1);
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1025), &s));
  EXPECT_FALSE(table.Holds(small[0]));
  EXPECT_TRUE(table.Holds(small[1]));
  EXPECT_EQ(table.Held(largest), largest.size());

  // Once the largest source's slots are idle too, it gives up its least active, though older ones are elsewhere.
  clock.AdvanceMs(1000);
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1026), &s));
  EXPECT_FALSE(table.Holds(largest[0]));
  EXPECT_TRUE(table.Holds(largest[1]));
  EXPECT_TRUE(table.Holds(small[1]));

  // The largest source asking holds as many as anyone: the least recently active idle slot of anyone again.
  ASSERT_TRUE(table.Handshake(At("10.0.0.1", 60000), &s));
  EXPECT_FALSE(table.Holds(small[1]));
  EXPECT_TRUE(table.Holds(largest[1]));

  EXPECT_EQ(table.Held(players), players.size());
  EXPECT_EQ(table.Held(second), second.size());
  table.ExpectConsistent("after idle slots were taken");
}

// A full table's largest source holds a half-open slot beside its slots with
// data, first newer than the least active of those, then 1 ms older.
TEST(SessionSharing, TheLargestSourceGivesUpItsHalfOpenOrDataSlotWhicheverIsLessRecentlyActive) {
  FakeClock clock;
  Table table;
  for (uint32_t i = 0; i < kSlots - 8000; ++i) {
    table.Handshake(At("10.2.0." + std::to_string(i % 64), uint16_t(1024 + i / 64)));
  }
  clock.AdvanceMs(1000);
  std::vector<Table::Session> largest;
  for (uint32_t i = 0; i < 8000; ++i) largest.push_back(table.Handshake(At("10.0.0.1", uint16_t(1024 + i))));
  clock.AdvanceMs(6000);
  Table::Session half_open, s;
  ASSERT_TRUE(table.Handshake(At("10.0.0.1", 60000), &half_open, false));

  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1024), &s));
  EXPECT_FALSE(table.Holds(largest[0])) << "its data slot, quiet for 6 s";
  EXPECT_TRUE(table.Holds(half_open)) << "answered just now";

  clock.AdvanceMs(1);
  for (size_t i = 1; i < largest.size(); ++i) ASSERT_TRUE(table.Send(&largest[i]));
  clock.AdvanceMs(KESTU_SECURE_LIVE_MS + 1);
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1025), &s));
  EXPECT_FALSE(table.Holds(half_open)) << "answered 1 ms before its source's last data";
  EXPECT_EQ(table.Held(largest), largest.size() - 1);
}

struct LiveFloodCase {
  const char* what;
  uint32_t addresses, per_address;
};

class FloodsBesideLivePlayers : public ::testing::TestWithParam<LiveFloodCase> {};

// 40 players behind one address query every 250 ms while a flood opens its
// sessions over 20 s and sends on each every 50 s, handshaking again for one
// it lost; a fresh client comes every 2 s, sends once and goes quiet.
TEST_P(FloodsBesideLivePlayers, KeepEveryPlayerAndAnswerEveryFreshClient) {
  const LiveFloodCase& c = GetParam();
  constexpr int kTickMs = 250, kTicks = 130 * 1000 / kTickMs, kOpenTicks = 20 * 1000 / kTickMs;
  constexpr int kRefreshTicks = 50 * 1000 / kTickMs, kProbeTicks = 2000 / kTickMs;
  FakeClock clock;
  Table table;
  std::vector<Table::Session> players;
  for (uint16_t i = 0; i < 40; ++i) players.push_back(table.Handshake(At("203.0.113.5", uint16_t(2000 + i))));

  const uint32_t total = c.addresses * c.per_address;
  std::vector<Table::Session> flood(total);
  std::vector<int> opened(total);
  auto flooder_at = [&](uint32_t k) {
    const uint32_t a = k % c.addresses;
    return At("10." + std::to_string(a >> 16) + "." + std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255),
              uint16_t(1024 + k / c.addresses));
  };
  size_t player_misses = 0, probes = 0, probes_refused = 0;
  uint32_t next = 0, most_held = 0;
  for (int tick = 0; tick < kTicks; ++tick) {
    clock.AdvanceMs(kTickMs);
    for (; next < total && uint64_t(next) * kOpenTicks < uint64_t(total) * uint64_t(tick + 1); ++next) {
      opened[next] = tick;
      table.Handshake(flooder_at(next), &flood[next]);
    }
    for (uint32_t k = 0; k < next; ++k) {
      if (tick == opened[k] || (tick - opened[k]) % kRefreshTicks != 0) continue;
      if (!table.Send(&flood[k])) table.Handshake(flooder_at(k), &flood[k]);
    }
    for (auto& p : players) player_misses += table.Send(&p) ? 0 : 1;
    if (tick % kProbeTicks == 0) {
      Table::Session fresh;
      probes += 1;
      probes_refused +=
          table.Handshake(At("192.0.2." + std::to_string(probes % 250), uint16_t(3000 + probes)), &fresh) ? 0 : 1;
    }
    most_held = std::max(most_held, table.Held());
  }
  EXPECT_EQ(player_misses, 0u) << "players held at the end: " << table.Held(players) << " of 40";
  EXPECT_EQ(probes_refused, 0u) << "of " << probes << " fresh clients";
  EXPECT_EQ(most_held, kSlots) << "the table was full";
  table.ExpectConsistent("after the flood");
}

INSTANTIATE_TEST_SUITE_P(SessionSharing, FloodsBesideLivePlayers,
                         ::testing::Values(LiveFloodCase{"FiveHundredAddressesOfThirtyThree", 500, 33},
                                           LiveFloodCase{"SixteenThousandFiveHundredAddressesOfOne", 16500, 1}),
                         [](const ::testing::TestParamInfo<LiveFloodCase>& info) { return info.param.what; });

// Each new handshake costs the server a key exchange, so a source past its
// burst is refused before any until time refills its bucket; a resent KSTI is
// still answered from its slot, and another source goes on as before.
TEST(HandshakeBudget, ASourcePastItsBurstIsRefusedBeforeAnyKeyWorkUntilTimeRefillsIt) {
  FakeClock clock;
  Table table(true);
  Table::Session s;
  const auto burst = uint32_t(KESTU_SECURE_HANDSHAKE_BURST);
  for (uint32_t i = 0; i < burst; ++i) {
    ASSERT_TRUE(table.Handshake(At("10.0.0.1", uint16_t(1024 + i)), &s, false)) << i;
  }
  const kestu_secure_counters before = table.Counters();
  EXPECT_FALSE(table.Handshake(At("10.0.0.1", 60000), &s, false));
  table.SendForged(At("10.0.0.1", 60001));
  EXPECT_EQ(table.Counters().limited, before.limited + 2);
  EXPECT_EQ(table.Counters().bad, before.bad) << "the forged tag was never read";

  EXPECT_TRUE(table.Handshake(At("10.0.0.1", uint16_t(1024 + burst - 1)), &s)) << "a resend, from its slot";
  EXPECT_TRUE(table.Handshake(At("10.0.0.2", 1024), &s)) << "another source";
  EXPECT_EQ(table.Counters().limited, before.limited + 2);

  // At 1,000 a second, one more a millisecond.
  static_assert(KESTU_SECURE_HANDSHAKES_PER_SECOND == 1000);
  clock.AdvanceMs(1);
  EXPECT_TRUE(table.Handshake(At("10.0.0.1", 60002), &s));
  EXPECT_FALSE(table.Handshake(At("10.0.0.1", 60003), &s));
  clock.AdvanceMs(10000);
  for (uint32_t i = 0; i < burst; ++i) {
    ASSERT_TRUE(table.Handshake(At("10.0.0.1", uint16_t(10000 + i)), &s, false)) << "full again: " << i;
  }
  EXPECT_FALSE(table.Handshake(At("10.0.0.1", 60004), &s, false)) << "and no fuller than its burst";
  table.ExpectConsistent("after the budget ran out");
}

// A dispatcher keeps its accounts by what each open did: new key work, a
// resend answered for nothing, data opened, refused or for no session.
TEST(SecureOutcome, EveryOpenSaysWhatItDid) {
  FakeClock clock;
  Table table(true);
  const kestu_addr a = At("10.0.0.1", 1024);
  EXPECT_EQ(table.Outcome(a, table.Ksti(), KESTU_SECURE_KSTI_SIZE), KESTU_SECURE_HANDSHAKE_NEW);
  EXPECT_EQ(table.Outcome(a, table.Ksti(), KESTU_SECURE_KSTI_SIZE), KESTU_SECURE_HANDSHAKE_AGAIN);
  uint8_t forged[KESTU_SECURE_KSTI_SIZE];
  memcpy(forged, table.Ksti(), sizeof forged);
  forged[8 + 32] ^= 1;
  EXPECT_EQ(table.Outcome(At("10.0.0.2", 1024), forged, sizeof forged), KESTU_SECURE_HANDSHAKE_BAD);
  EXPECT_EQ(table.Outcome(a, table.Ksti(), 3), KESTU_SECURE_IGNORED);

  Table::Session s = table.Handshake(At("10.0.0.3", 1024));
  static const uint8_t kPacket[15] = {'K', 'S', 'T', '1'};
  uint8_t d[KESTU_SECURE_MAX_DATAGRAM];
  size_t n = kestu_secure_seal_data(s.send_key, s.id, s.counter - 1, kPacket, sizeof kPacket, d);
  EXPECT_EQ(table.Outcome(s.from, d, n), KESTU_SECURE_DATA_REFUSED) << "a replay of the handshake's data";
  n = kestu_secure_seal_data(s.send_key, s.id, s.counter, kPacket, sizeof kPacket, d);
  EXPECT_EQ(table.Outcome(s.from, d, n), KESTU_SECURE_DATA_OPENED);
  n = kestu_secure_seal_data(s.send_key, s.id ^ (uint64_t(1) << 50), 9, kPacket, sizeof kPacket, d);
  EXPECT_EQ(table.Outcome(s.from, d, n), KESTU_SECURE_DATA_UNKNOWN);

  Table::Session spent;
  for (int i = 0; i < KESTU_SECURE_HANDSHAKE_BURST + 1; ++i)
    table.Handshake(At("10.0.0.4", uint16_t(2000 + i)), &spent, false);
  EXPECT_EQ(table.Outcome(At("10.0.0.4", 1024), table.Ksti(), KESTU_SECURE_KSTI_SIZE), KESTU_SECURE_HANDSHAKE_LIMITED);
}

TEST(SessionSharing, SourcesComeAndGoWithoutLosingCount) {
  FakeClock clock;
  Table table;
  // 3,000 addresses, enough to share the source table's probe runs, with one
  // half-open session each and every third with one more that sees data.
  std::vector<Table::Session> kept;
  auto address = [](int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
  for (int i = 0; i < 3000; ++i) {
    Table::Session s;
    ASSERT_TRUE(table.Handshake(At(address(i), 1024), &s, false));
    if (i % 3 == 0) kept.push_back(table.Handshake(At(address(i), 1025)));
    if (i == 1499) clock.AdvanceMs(5000);
  }
  table.ExpectConsistent("3,000 sources");

  // The first half's half-open sessions go idle, then the rest; sources with data stay.
  clock.AdvanceMs(KESTU_SECURE_IDLE_WITHOUT_DATA_MS - 5000 + 1);
  for (auto& s : kept) ASSERT_TRUE(table.Send(&s));
  Table::Session s;
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1024), &s));
  table.ExpectConsistent("half the half-open sessions idle");
  clock.AdvanceMs(5000);
  ASSERT_TRUE(table.Handshake(At("192.0.2.2", 1024), &s));
  table.ExpectConsistent("every half-open session idle");
  EXPECT_EQ(table.Held(kept), kept.size());

  // All idle: every source leaves the table, and the next one starts from nothing.
  clock.AdvanceMs(KESTU_SECURE_IDLE_WITH_DATA_MS + 1);
  ASSERT_TRUE(table.Handshake(At("192.0.2.3", 1024), &s));
  table.ExpectConsistent("one source left");
  for (auto& k : kept) EXPECT_TRUE(table.Send(&k)) << "an idle session is kept until its slot is taken";
  table.ExpectConsistent("idle sessions back");
}

}  // namespace
