// Tests of how the secure server shares its 16,384 session slots between
// sources under floods, on a driven clock: every source keeps its share,
// idle slots come back, and a fresh client is always answered.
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
// server a full handshake and the test one Diffie-Hellman.
class Table {
 public:
  struct Session {
    uint64_t id;
    uint8_t send_key[KESTU_KEY_SIZE];
    uint64_t counter;
    kestu_addr from;
  };

  Table() {
    uint8_t priv[KESTU_KEY_SIZE];
    for (int i = 0; i < 32; ++i) priv[i] = uint8_t(1 + i);
    server_ = kestu_secure_server_create(priv);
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

  uint64_t Full() const {
    kestu_secure_counters c;
    kestu_secure_server_stats(server_, &c);
    return c.full;
  }

 private:
  kestu_udp ep_;
  kestu_secure_server* server_ = nullptr;
  uint8_t server_public_[KESTU_KEY_SIZE];
  uint8_t ephemeral_[KESTU_KEY_SIZE];
  kestu_noise initiated_;
  uint8_t ksti_[KESTU_SECURE_KSTI_SIZE] = {};
};

TEST(SessionSources, AreIpv4AddressesAndIpv6Networks) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.2", false},
      {"10.0.0.1", "::ffff:10.0.0.1", true},
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
      {"::1", "::ffff:127.0.0.1", false},
      {"::ffff:0.0.0.0", "::", false},
  };
  for (const Case& c : cases) {
    uint8_t sa[16], sb[16];
    kestu_addr_source(At(c.a, 1).socket_address.addr, sa);
    kestu_addr_source(At(c.b, 2).socket_address.addr, sb);
    EXPECT_EQ(memcmp(sa, sb, 16) == 0, c.same) << c.a << " and " << c.b;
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
// addresses of its /64 (IPv6), and keep every one busy, past the point where
// the table is full.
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
    if (i % 256 == 0) clock.AdvanceMs(10);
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
  const size_t sources = size_t(c.flooders) + (c.host ? 1 : 0);
  const size_t share = std::min<size_t>(kSlots / sources, KESTU_SECURE_DATA_PER_SOURCE);
  size_t held = table.Held(host);
  for (int f = 0; f < c.flooders; ++f) {
    size_t n = table.Held(flood[size_t(f)]);
    EXPECT_GE(n, share) << "flooder " << f;
    held += n;
  }
  if (c.host) {
    EXPECT_GE(table.Held(host), std::min<size_t>(share, kLoadTestHost));
    if (c.flooders < 3) {
      EXPECT_EQ(table.Held(host), size_t(kLoadTestHost)) << "kept while fewer than three sources hold more";
    }
  }
  const size_t wanted = (c.host ? kLoadTestHost : 0) + size_t(c.flooders) * KESTU_SECURE_DATA_PER_SOURCE;
  EXPECT_EQ(held, std::min<size_t>(wanted, kSlots));

  Table::Session fresh;
  ASSERT_TRUE(table.Handshake(At(c.ipv6 ? "2001:db8:beef::1" : "192.0.2.1", 40000), &fresh))
      << "a fresh client is answered at once and its data arrives";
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

TEST(SessionSharing, AFullTableAnswersASourceOnlyWhenAnotherHoldsMore) {
  FakeClock clock;
  Table table;
  // Sources of 8,191, 8,191 and 1 sessions; the second also holds the last slot half-open.
  std::vector<Table::Session> a, b;
  for (uint32_t i = 0; i + 1 < kSlots / 2; ++i) a.push_back(table.Handshake(At("10.0.0.1", uint16_t(1024 + i))));
  for (uint32_t i = 0; i + 1 < kSlots / 2; ++i) b.push_back(table.Handshake(At("10.0.0.2", uint16_t(1024 + i))));
  Table::Session c = table.Handshake(At("10.0.0.3", 1024));
  EXPECT_EQ(a[0].id % kSlots, 0u) << "session ids name their slots";
  EXPECT_EQ(a[1].id % kSlots, 1u);
  Table::Session half_open;
  ASSERT_TRUE(table.Handshake(At("10.0.0.2", 60000), &half_open, false));

  // Nobody holds more than the asker would: nothing is answered.
  Table::Session s;
  const uint64_t full = table.Full();
  EXPECT_FALSE(table.Handshake(At("10.0.0.1", 61000), &s));
  EXPECT_FALSE(table.Handshake(At("10.0.0.2", 61000), &s));
  EXPECT_EQ(table.Full(), full + 2);

  // Ten seconds on, the half-open slot is free to anyone; the rest stay busy.
  clock.AdvanceMs(KESTU_SECURE_IDLE_WITHOUT_DATA_MS);
  EXPECT_FALSE(table.Handshake(At("10.0.0.1", 61001), &s)) << "not yet";
  clock.AdvanceMs(1);
  ASSERT_TRUE(table.Handshake(At("10.0.0.1", 61002), &s));
  EXPECT_EQ(s.id % kSlots, half_open.id % kSlots);
  EXPECT_FALSE(table.Holds(half_open));
  a.push_back(s);

  // A quiet session with data is free after 120 s; the others kept talking.
  clock.AdvanceMs(KESTU_SECURE_IDLE_WITH_DATA_MS - KESTU_SECURE_IDLE_WITHOUT_DATA_MS - 2);
  for (size_t i = 1; i < a.size(); ++i) ASSERT_TRUE(table.Send(&a[i]));
  for (auto& x : b) ASSERT_TRUE(table.Send(&x));
  ASSERT_TRUE(table.Send(&c));
  clock.AdvanceMs(1);
  EXPECT_FALSE(table.Handshake(At("10.0.0.2", 61003), &s)) << "quiet for exactly 120 s";
  clock.AdvanceMs(1);
  ASSERT_TRUE(table.Handshake(At("10.0.0.2", 61004), &s));
  EXPECT_EQ(s.id % kSlots, 0u) << "the first session, quiet for 120,001 ms";
  b.push_back(s);

  // A new source takes from the largest, its least recently active first.
  ASSERT_TRUE(table.Handshake(At("10.0.0.4", 40000), &s));
  EXPECT_FALSE(table.Holds(b[0]));
  EXPECT_TRUE(table.Holds(b[1]));
  EXPECT_EQ(table.Held(a), a.size() - 1) << "all but the one quiet for 120 s";
  EXPECT_TRUE(table.Holds(c));
  table.ExpectConsistent("after idle slots were taken");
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
