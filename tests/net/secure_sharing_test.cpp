// Tests of how the secure server shares its 16,384 session slots between
// sources and their sites under floods, driving its admission tables on a
// clock of their own: a site of many sources holds no more than one source
// may, every holder keeps its share of the idle slots, a site keeps up to
// 1,024 live ones whatever comes, and a fresh client is answered while any
// slot may be taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/net/admission_table.h"

namespace {

using kestu_test::AdmissionTable;
using kestu_test::At;
using kestu_test::ClientOf;
using kestu_test::Holder;
using kestu_test::HolderName;
using Session = AdmissionTable::Session;

constexpr uint32_t kSlots = KESTU_SECURE_SESSION_SLOTS;
constexpr uint32_t kLoadTestHost = 4157;  // 4,096 thin clients, 60 simulating ones, the directory query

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

// ---- Bounds: one holder, whether one address, one /64 or a /48 of many /64s ----------------------

class OneHolder : public ::testing::TestWithParam<Holder> {
 protected:
  // Another site and an IPv4 address go on as before.
  static void ExpectOthersAnswered(AdmissionTable& table, bool data) {
    Session s;
    EXPECT_TRUE(table.Handshake(At("2001:db8:beef::1", 1024), &s, data)) << "another /48";
    EXPECT_TRUE(table.Handshake(At("192.0.2.1", 1024), &s, data)) << "an IPv4 address";
  }
};

TEST_P(OneHolder, HoldsAtMost256HalfOpenSlotsAndGivesUpItsOldest) {
  const Holder h = GetParam();
  AdmissionTable table;
  Session talking = table.Handshake(ClientOf(h, 1, 50000));
  std::vector<Session> half_open(300);
  for (uint32_t i = 0; i < half_open.size(); ++i) {
    ASSERT_TRUE(table.Handshake(ClientOf(h, 1, i), &half_open[i], false)) << i;
    table.AdvanceMs(1);
  }
  for (uint32_t i = 0; i < half_open.size(); ++i) {
    ASSERT_EQ(table.Holds(half_open[i]), i >= 300 - KESTU_SECURE_HALF_OPEN_PER_SOURCE) << HolderName(h) << ", " << i;
  }
  EXPECT_TRUE(table.Send(&talking)) << "its session with data stays";
  EXPECT_EQ(table.Counters().full, 0u);
  ExpectOthersAnswered(table, false);
  table.ExpectConsistent(HolderName(h));
}

TEST_P(OneHolder, HoldsAtMostHalfTheSlotsWithDataAndGivesUpItsLeastActiveFirst) {
  const Holder h = GetParam();
  AdmissionTable table;
  // 100 past the cap, a second's worth at a time; the first session keeps talking.
  Session talking = table.Handshake(ClientOf(h, 1, 50000));
  const uint32_t flood = KESTU_SECURE_DATA_PER_SOURCE + 100;
  std::vector<Session> sessions(flood);
  for (uint32_t i = 0; i < flood; ++i) {
    sessions[i] = table.Handshake(ClientOf(h, 1, i));
    if (i % 1000 == 999) table.AdvanceMs(1000);
    if (i % 1000 == 0) {
      ASSERT_TRUE(table.Send(&talking)) << i;
    }
  }
  for (uint32_t i = 0; i < flood; ++i) {
    ASSERT_EQ(table.Holds(sessions[i]), i > 100)
        << HolderName(h) << ", " << i << ": the least recently active go first";
  }
  EXPECT_TRUE(table.Send(&talking)) << "the session that kept talking stays";
  EXPECT_EQ(table.Counters().full, 0u);
  ExpectOthersAnswered(table, true);
  table.ExpectConsistent(HolderName(h));
}

// Each new handshake costs the server a key exchange, so a holder past its
// burst is refused until time refills its bucket, while a resent KSTI is still
// answered from its slot and another site goes on as before.
TEST_P(OneHolder, StartsItsBurstOfHandshakesThenOneAMillisecond) {
  const Holder h = GetParam();
  AdmissionTable table(true);
  Session s;
  const auto burst = uint32_t(KESTU_SECURE_HANDSHAKE_BURST);
  for (uint32_t i = 0; i < burst; ++i) ASSERT_TRUE(table.Handshake(ClientOf(h, 1, i), &s, false, int(i))) << i;
  const uint64_t limited = table.Counters().limited;
  EXPECT_FALSE(table.Handshake(ClientOf(h, 1, burst), &s, false));
  EXPECT_EQ(table.last_outcome, KESTU_SECURE_HANDSHAKE_LIMITED) << HolderName(h);
  EXPECT_EQ(table.Counters().limited, limited + 1);
  EXPECT_TRUE(table.Handshake(ClientOf(h, 1, burst - 1), &s, false, int(burst - 1))) << "a resend, from its slot";
  EXPECT_EQ(table.last_outcome, KESTU_SECURE_HANDSHAKE_AGAIN);
  ExpectOthersAnswered(table, false);

  // At 1,000 a second, one more a millisecond.
  static_assert(KESTU_SECURE_HANDSHAKES_PER_SECOND == 1000);
  table.AdvanceMs(1);
  EXPECT_TRUE(table.Handshake(ClientOf(h, 1, burst + 1), &s, false));
  EXPECT_FALSE(table.Handshake(ClientOf(h, 1, burst + 2), &s, false));
  table.AdvanceMs(10000);
  for (uint32_t i = 0; i < burst; ++i) {
    ASSERT_TRUE(table.Handshake(ClientOf(h, 1, 8000 + i), &s, false)) << "full again: " << i;
  }
  EXPECT_FALSE(table.Handshake(ClientOf(h, 1, 20000), &s, false)) << "and no fuller than its burst";
  table.ExpectConsistent(HolderName(h));
}

std::string HolderTestName(const ::testing::TestParamInfo<Holder>& info) {
  static const char* const kNames[] = {"Ipv4Address", "Ipv6Slash64", "Ipv6Slash48OfManySlash64s"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(SessionSharing, OneHolder,
                         ::testing::Values(Holder::kIpv4Address, Holder::kIpv6Network, Holder::kIpv6Site),
                         HolderTestName);

// ---- Floods of idle sessions -------------------------------------------------------------------

struct FloodCase {
  const char* what;
  Holder flooder;
  int flooders;
  bool host;  // a load-test host holds its sessions from the start
};

class FloodsFromFewHolders : public ::testing::TestWithParam<FloodCase> {};

// Flooders take sessions in turn, each from ever new ports, addresses of its
// /64 or /64s of its /48, past the point where the table is full. The flood
// lasts 6.5 s and sends no more on its sessions, so its first ones are idle
// again when the table fills; the host's clients send every second, and at a
// table full of live sessions give up what they hold past their share.
TEST_P(FloodsFromFewHolders, LeaveEveryHolderItsShareAndAnswerAFreshClient) {
  const FloodCase& c = GetParam();
  const bool ipv6 = c.flooder != Holder::kIpv4Address;
  AdmissionTable table;
  std::vector<Session> host;
  if (c.host) {
    for (uint32_t i = 0; i < kLoadTestHost; ++i) {
      host.push_back(table.Handshake(At(ipv6 ? "2001:db8:ffff::7" : "198.51.100.7", uint16_t(1024 + i))));
    }
  }
  std::vector<std::vector<Session>> flood(size_t(c.flooders));
  for (uint32_t i = 0; i < kSlots + 256; ++i) {
    const int f = int(i % uint32_t(c.flooders));
    Session s;
    if (table.Handshake(ClientOf(c.flooder, f + 1, i), &s)) flood[size_t(f)].push_back(s);
    if (i % 256 == 0) table.AdvanceMs(100);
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
  const size_t host_share = std::min<size_t>(host.size(), kSlots / size_t(c.flooders + 1));
  EXPECT_GE(table.Held(host), host_share) << "live, so kept up to its share";
  // The flooders share out evenly what the host's sessions leave.
  const size_t share = std::min<size_t>((kSlots - table.Held(host)) / size_t(c.flooders), KESTU_SECURE_DATA_PER_SOURCE);
  size_t held = table.Held(host);
  for (int f = 0; f < c.flooders; ++f) {
    size_t n = table.Held(flood[size_t(f)]);
    EXPECT_GE(n, share) << "flooder " << f;
    held += n;
  }
  const size_t wanted = (c.host ? kLoadTestHost : 0) + size_t(c.flooders) * KESTU_SECURE_DATA_PER_SOURCE;
  EXPECT_EQ(held, std::min<size_t>(wanted, kSlots));

  // Once every session has been quiet for 5 s, a fresh client is answered at once and its data arrives.
  table.AdvanceMs(KESTU_SECURE_LIVE_MS + 1);
  Session fresh;
  ASSERT_TRUE(table.Handshake(At(ipv6 ? "2001:db8:beef::1" : "192.0.2.1", 40000), &fresh));
  EXPECT_TRUE(table.Send(&fresh));
}

INSTANTIATE_TEST_SUITE_P(SessionSharing, FloodsFromFewHolders,
                         ::testing::Values(FloodCase{"Ipv4OneFlooder", Holder::kIpv4Address, 1, false},
                                           FloodCase{"Ipv6OneFlooderAndTheHost", Holder::kIpv6Network, 1, true},
                                           FloodCase{"Ipv6TwoFlooders", Holder::kIpv6Network, 2, false},
                                           FloodCase{"Ipv4TwoFloodersAndTheHost", Holder::kIpv4Address, 2, true},
                                           FloodCase{"Ipv4ThreeFlooders", Holder::kIpv4Address, 3, false},
                                           FloodCase{"Ipv6ThreeFloodersAndTheHost", Holder::kIpv6Network, 3, true},
                                           FloodCase{"Ipv6EightFlooders", Holder::kIpv6Network, 8, false},
                                           FloodCase{"Ipv4EightFloodersAndTheHost", Holder::kIpv4Address, 8, true},
                                           // A site spread over a /64 a session counts as one flooder.
                                           FloodCase{"Ipv6OneSiteOfManySlash64sAndTheHost", Holder::kIpv6Site, 1, true},
                                           FloodCase{"Ipv6TwoSitesOfManySlash64s", Holder::kIpv6Site, 2, false},
                                           FloodCase{"Ipv6EightSitesOfManySlash64s", Holder::kIpv6Site, 8, false}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.what; });

// Sources of 344, 8,001, 7,999 and 40 sessions, a second apart, fill the table;
// then each step lets the next ones go quiet.
TEST(SessionSharing, AFullTableGivesALiveSlotOfTheLargestPastItsShareThenIdleOnesLargestFirstThenAnyones) {
  AdmissionTable table;
  std::vector<Session> small, largest, second, players;
  for (uint32_t i = 0; i < 344; ++i) small.push_back(table.Handshake(At("10.0.0.3", uint16_t(1024 + i))));
  table.AdvanceMs(1000);
  for (uint32_t i = 0; i < 8001; ++i) largest.push_back(table.Handshake(At("10.0.0.1", uint16_t(1024 + i))));
  for (uint32_t i = 0; i < 7999; ++i) second.push_back(table.Handshake(At("10.0.0.2", uint16_t(1024 + i))));
  table.AdvanceMs(1000);
  for (uint32_t i = 0; i < 40; ++i) players.push_back(table.Handshake(At("203.0.113.5", uint16_t(1024 + i))));

  // Every slot is live, the oldest quiet for exactly 5 s: the largest's least recently active live one.
  table.AdvanceMs(KESTU_SECURE_LIVE_MS - 2000);
  Session s;
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1024), &s));
  EXPECT_FALSE(table.Holds(largest[0]));
  EXPECT_EQ(table.Held(small), small.size());

  // The largest source's slots are all live, the smallest's idle: the least recently active idle slot of anyone.
  table.AdvanceMs(1);
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1025), &s));
  EXPECT_FALSE(table.Holds(small[0]));
  EXPECT_TRUE(table.Holds(small[1]));
  EXPECT_EQ(table.Held(largest), largest.size() - 1);

  // Once the largest source's slots are idle too, it gives up its least active, though older ones are elsewhere.
  table.AdvanceMs(1000);
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1026), &s));
  EXPECT_FALSE(table.Holds(largest[1]));
  EXPECT_TRUE(table.Holds(largest[2]));
  EXPECT_TRUE(table.Holds(small[1]));

  // The largest source asking holds as many as anyone: the least recently active idle slot of anyone again.
  ASSERT_TRUE(table.Handshake(At("10.0.0.1", 60000), &s));
  EXPECT_FALSE(table.Holds(small[1]));
  EXPECT_TRUE(table.Holds(largest[2]));

  EXPECT_EQ(table.Held(players), players.size());
  EXPECT_EQ(table.Held(second), second.size());
  EXPECT_EQ(table.Counters().full, 0u);
  table.ExpectConsistent("after slots were taken");
}

// A full table's largest source holds a half-open slot beside its slots with
// data, first newer than the least active of those, then 1 ms older.
TEST(SessionSharing, TheLargestSourceGivesUpItsHalfOpenOrDataSlotWhicheverIsLessRecentlyActive) {
  AdmissionTable table;
  for (uint32_t i = 0; i < kSlots - 8000; ++i) {
    table.Handshake(At("10.2.0." + std::to_string(i % 64), uint16_t(1024 + i / 64)));
  }
  table.AdvanceMs(1000);
  std::vector<Session> largest;
  for (uint32_t i = 0; i < 8000; ++i) largest.push_back(table.Handshake(At("10.0.0.1", uint16_t(1024 + i))));
  table.AdvanceMs(6000);
  Session half_open, s;
  ASSERT_TRUE(table.Handshake(At("10.0.0.1", 60000), &half_open, false));

  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1024), &s));
  EXPECT_FALSE(table.Holds(largest[0])) << "its data slot, quiet for 6 s";
  EXPECT_TRUE(table.Holds(half_open)) << "answered just now";

  table.AdvanceMs(1);
  for (size_t i = 1; i < largest.size(); ++i) ASSERT_TRUE(table.Send(&largest[i]));
  table.AdvanceMs(KESTU_SECURE_LIVE_MS + 1);
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1025), &s));
  EXPECT_FALSE(table.Holds(half_open)) << "answered 1 ms before its source's last data";
  EXPECT_EQ(table.Held(largest), largest.size() - 1);
}

// A /48 holds 8,000 sessions on one /64 and 40 players on another, quiet as
// long, and is the largest site of a full table: newcomers take from the /64
// that holds the most, though the players' sessions are older.
TEST(SessionSharing, InsideTheLargestSiteItsLargestSourceGivesFirst) {
  AdmissionTable table;
  std::vector<Session> players, largest;
  for (uint32_t i = 0; i < 40; ++i) players.push_back(table.Handshake(At("2001:db8:7:2::1", uint16_t(1024 + i))));
  table.AdvanceMs(1000);
  for (uint32_t i = 0; i < 8000; ++i) largest.push_back(table.Handshake(ClientOf(Holder::kIpv6Network, 7, i)));
  for (uint32_t i = 0; table.Held() < kSlots; ++i) table.Handshake(ClientOf(Holder::kIpv4Address, int(i % 64), i / 64));
  table.AdvanceMs(KESTU_SECURE_LIVE_MS + 1);
  Session s;
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(table.Handshake(At("192.0.2.1", uint16_t(1024 + i)), &s));
  EXPECT_EQ(table.Held(players), players.size());
  EXPECT_EQ(table.Held(largest), largest.size() - 100);
  table.ExpectConsistent("after the largest /64 gave");
}

// ---- A full table of live slots ------------------------------------------------------------------

// Groups of sessions fill the whole table, all live; then one more handshake.
struct LiveGroup {
  std::function<kestu_addr(uint32_t)> client;
  uint32_t count;
  bool one_source = true;  // else which of its sources gives is a tie
};

struct LiveCase {
  const char* what;
  std::vector<LiveGroup> groups;
  int asker;  // the group it comes from, or -1: a new address
  int loser;  // the group whose least recently active slot it takes, or -1: refused
};

kestu_addr Ipv4(int n, uint32_t i) { return ClientOf(Holder::kIpv4Address, n, i); }
std::function<kestu_addr(uint32_t)> Address(int n) {
  return [n](uint32_t i) { return Ipv4(n, i); };
}
// /64s of the /48 2001:db8:S::, from the first given on.
std::function<kestu_addr(uint32_t)> Slash64s(int site, uint32_t first) {
  return [site, first](uint32_t i) { return ClientOf(Holder::kIpv6Site, site, first + i); };
}

std::vector<LiveGroup> Addresses(int first, int count, uint32_t each) {
  std::vector<LiveGroup> g;
  for (int n = first; n < first + count; ++n) g.push_back({Address(n), each});
  return g;
}

std::vector<LiveGroup> operator+(std::vector<LiveGroup> a, const std::vector<LiveGroup>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SessionSharing, AFullTableOfLiveSlotsGivesOneOfTheLargestSitePastItsProtectedShareToASmallerOne) {
  static_assert(KESTU_SECURE_LIVE_PROTECTED * 16 == kSlots);
  const LiveCase cases[] = {
      {"sixteen addresses of 1,024: each within its share", Addresses(1, 16, 1024), -1, -1},
      {"one of 1,025 beside fourteen of 1,024 and one of 1,023",
       Addresses(1, 1, 1025) + Addresses(2, 14, 1024) + Addresses(16, 1, 1023), -1, 0},
      {"two addresses of 8,192 and 8,191 and one more",
       Addresses(1, 1, 8191) + Addresses(2, 1, 8192) + Addresses(3, 1, 1), -1, 1},
      {"the asker holding one fewer than the largest",
       Addresses(1, 1, 8192) + Addresses(2, 1, 8191) + Addresses(3, 1, 1), 1, -1},
      {"the asker holding two fewer than the largest",
       Addresses(1, 1, 8192) + Addresses(2, 1, 8190) + Addresses(3, 1, 2), 1, 0},
      {"a /48 of 2,048 /64s of one each beside fourteen addresses of 1,024",
       std::vector<LiveGroup>{{Slash64s(7, 0), 2048, false}} + Addresses(1, 14, 1024), -1, 0},
      {"a /48 of one /64 of 1,060 and 40 of one each: its largest /64 gives",
       std::vector<LiveGroup>{{Slash64s(7, 100), 40, false},
                              {[](uint32_t i) { return ClientOf(Holder::kIpv6Network, 7, i); }, 1060}} +
           Addresses(1, 15, 1018) + Addresses(16, 1, 14),
       -1, 1},
      {"a new /64 of a /48 holding as many as the largest",
       std::vector<LiveGroup>{{Slash64s(7, 0), 8192, false}} + Addresses(1, 1, 8192), 0, -1},
      {"a /48 of 1,024 /64s of one each is within its share",
       std::vector<LiveGroup>{{Slash64s(7, 0), 1024, false}} + Addresses(1, 15, 1024), -1, -1},
  };
  for (const LiveCase& c : cases) {
    AdmissionTable table;
    std::vector<std::vector<Session>> groups;
    uint32_t filled = 0;
    for (const LiveGroup& g : c.groups) {
      groups.emplace_back();
      for (uint32_t i = 0; i < g.count; ++i) groups.back().push_back(table.Handshake(g.client(i)));
      filled += g.count;
    }
    ASSERT_EQ(filled, kSlots) << c.what;
    ASSERT_EQ(table.Held(), kSlots) << c.what;
    table.AdvanceMs(KESTU_SECURE_LIVE_MS);

    const kestu_addr asker = c.asker >= 0 ? c.groups[size_t(c.asker)].client(60000) : At("192.0.2.1", 1024);
    Session s;
    EXPECT_EQ(table.Handshake(asker, &s), c.loser >= 0) << c.what;
    for (size_t g = 0; g < groups.size(); ++g) {
      const size_t lost = int(g) == c.loser ? 1 : 0;
      EXPECT_EQ(table.Held(groups[g]), groups[g].size() - lost) << c.what << ": group " << g;
      if (lost != 0 && c.groups[g].one_source) {
        EXPECT_FALSE(table.Holds(groups[g][0])) << c.what << ": its least recently active";
      }
    }
    EXPECT_EQ(table.Counters().full, c.loser >= 0 ? 0u : 1u) << c.what;
    table.ExpectConsistent(c.what);
  }
}

// A load-test host of 4,000 sessions and a NAT of 40 players, all live: a
// flood of half-open handshakes from many addresses that fills the table takes
// nothing from them; a flood of live sessions from 64 addresses takes from the
// host only what it holds past its share, and nothing from the NAT.
TEST(SessionSharing, ANatAndALoadTestHostLoseOnlyWhatTheyHoldPastTheirShareOfAFullTable) {
  AdmissionTable table;
  std::vector<Session> host, nat;
  for (uint32_t i = 0; i < 4000; ++i) host.push_back(table.Handshake(At("198.51.100.7", uint16_t(1024 + i))));
  for (uint32_t i = 0; i < 40; ++i) nat.push_back(table.Handshake(At("203.0.113.5", uint16_t(1024 + i))));
  auto keep_talking = [&](std::vector<Session>& sessions) {
    size_t misses = 0;
    for (auto& s : sessions) misses += table.Send(&s) ? 0 : 1;
    return misses;
  };

  Session s;
  size_t misses = 0;
  for (uint32_t i = 0; i < 3 * kSlots; ++i) {
    table.Handshake(At("172.16." + std::to_string(i % 250) + ".1", uint16_t(1024 + i / 250)), &s, false);
    if (i % 1000 == 0) {
      table.AdvanceMs(250);
      misses += keep_talking(host) + keep_talking(nat);
    }
  }
  EXPECT_EQ(table.Held(), kSlots);
  EXPECT_EQ(misses, 0u) << "nothing lost to half-open handshakes";

  // 64 addresses want 250 live sessions each, sending on every one each second and handshaking again for one lost.
  std::vector<std::vector<Session>> flood(64);
  for (int second = 0; second < 30; ++second) {
    for (size_t a = 0; a < flood.size(); ++a) {
      auto& sessions = flood[a];
      for (auto& f : sessions) {
        if (!table.Send(&f)) table.Handshake(f.from, &f);
      }
      while (sessions.size() < 250) {
        sessions.push_back({});
        table.Handshake(Ipv4(int(a + 1), uint32_t(20000 + sessions.size())), &sessions.back());
      }
    }
    for (int quarter = 0; quarter < 4; ++quarter) {
      table.AdvanceMs(250);
      misses += keep_talking(nat);
      if (quarter == 0) keep_talking(host);
    }
  }
  EXPECT_EQ(table.Held(nat), nat.size()) << "the NAT keeps every player";
  EXPECT_EQ(misses, 0u);
  EXPECT_EQ(table.Held(host), KESTU_SECURE_LIVE_PROTECTED) << "the host keeps its protected share";
  table.ExpectConsistent("after the live flood");
}

struct LiveFloodCase {
  const char* what;
  uint32_t addresses, per_address;
  int refresh_s;  // the flood sends on each session this often
};

class FloodsBesideLivePlayers : public ::testing::TestWithParam<LiveFloodCase> {};

// 40 players behind one address send every 250 ms while a flood opens its
// sessions over 20 s and sends on each at its pace, handshaking again for one
// it lost; a fresh client comes every 2 s, sends once and goes quiet.
TEST_P(FloodsBesideLivePlayers, KeepEveryPlayerAndAnswerEveryFreshClient) {
  const LiveFloodCase& c = GetParam();
  constexpr int kTickMs = 250, kTicks = 130 * 1000 / kTickMs, kOpenTicks = 20 * 1000 / kTickMs;
  constexpr int kProbeTicks = 2000 / kTickMs;
  const int refresh_ticks = c.refresh_s * 1000 / kTickMs;
  AdmissionTable table;
  std::vector<Session> players;
  for (uint16_t i = 0; i < 40; ++i) players.push_back(table.Handshake(At("203.0.113.5", uint16_t(2000 + i))));

  const uint32_t total = c.addresses * c.per_address;
  std::vector<Session> flood(total);
  std::vector<int> opened(total);
  auto flooder_at = [&](uint32_t k) {
    const uint32_t a = k % c.addresses;
    return At("10." + std::to_string(a >> 16) + "." + std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255),
              uint16_t(1024 + k / c.addresses));
  };
  size_t player_misses = 0, probes = 0, probes_refused = 0;
  uint32_t next = 0, most_held = 0;
  for (int tick = 0; tick < kTicks; ++tick) {
    table.AdvanceMs(kTickMs);
    for (; next < total && uint64_t(next) * kOpenTicks < uint64_t(total) * uint64_t(tick + 1); ++next) {
      opened[next] = tick;
      table.Handshake(flooder_at(next), &flood[next]);
    }
    for (uint32_t k = 0; k < next; ++k) {
      if (tick == opened[k] || (tick - opened[k]) % refresh_ticks != 0) continue;
      if (!table.Send(&flood[k])) table.Handshake(flooder_at(k), &flood[k]);
    }
    for (auto& p : players) player_misses += table.Send(&p) ? 0 : 1;
    if (tick % kProbeTicks == 0) {
      Session fresh;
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
                         ::testing::Values(LiveFloodCase{"FiveHundredAddressesOfThirtyThree", 500, 33, 50},
                                           LiveFloodCase{"SixteenThousandFiveHundredAddressesOfOne", 16500, 1, 50},
                                           LiveFloodCase{"TwoAddressesOf8192KeepingEachLive", 2, 8192, 4}),
                         [](const ::testing::TestParamInfo<LiveFloodCase>& info) { return info.param.what; });

// ---- Expiry and bookkeeping ------------------------------------------------------------------------

// A half-open slot is free once idle more than 10 s, a slot with data more
// than 120 s; not a millisecond sooner, nor later.
TEST(SessionSharing, ASlotIsFreeOnlyOnceIdlePastItsTime) {
  const struct {
    const char* what;
    bool data;
    int64_t quiet_ms;
    bool free;
  } cases[] = {
      {"half-open, quiet 10 s", false, KESTU_SECURE_IDLE_WITHOUT_DATA_MS, false},
      {"half-open, quiet 10.001 s", false, KESTU_SECURE_IDLE_WITHOUT_DATA_MS + 1, true},
      {"with data, quiet 10.001 s", true, KESTU_SECURE_IDLE_WITHOUT_DATA_MS + 1, false},
      {"with data, quiet 120 s", true, KESTU_SECURE_IDLE_WITH_DATA_MS, false},
      {"with data, quiet 120.001 s", true, KESTU_SECURE_IDLE_WITH_DATA_MS + 1, true},
  };
  static_assert(KESTU_SECURE_IDLE_WITHOUT_DATA_MS == 10000 && KESTU_SECURE_IDLE_WITH_DATA_MS == 120000);
  for (const auto& c : cases) {
    AdmissionTable table;
    Session s;
    ASSERT_TRUE(table.Handshake(At("10.0.0.1", 1024), &s, c.data));
    table.AdvanceMs(c.quiet_ms);
    kestu_secure_expire_idle(table.server(), table.Now());
    EXPECT_EQ(table.Held(), c.free ? 0u : 1u) << c.what;
    EXPECT_TRUE(table.Holds(s)) << c.what << ": a free slot keeps its session until a handshake takes it";
    table.ExpectConsistent(c.what);
  }
}

TEST(SessionSharing, SourcesAndSitesComeAndGoWithoutLosingCount) {
  AdmissionTable table;
  // 3,000 addresses, enough to share the indexes' probe runs, IPv4 and /64s
  // of a few /48s, with one half-open session each and every third with one
  // more that sees data.
  std::vector<Session> kept;
  auto address = [](int i) {
    if (i % 2 == 0) return At("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), 1024);
    return ClientOf(Holder::kIpv6Site, i % 5, uint32_t(i));
  };
  auto another_port = [](kestu_addr a) {
    a.socket_address.port_be ^= 0x0100;
    return a;
  };
  for (int i = 0; i < 3000; ++i) {
    Session s;
    ASSERT_TRUE(table.Handshake(address(i), &s, false));
    if (i % 3 == 0) kept.push_back(table.Handshake(another_port(address(i))));
    if (i == 1499) table.AdvanceMs(5000);
  }
  table.ExpectConsistent("3,000 sources");

  // The first half's half-open sessions go idle, then the rest; sources with data stay.
  table.AdvanceMs(KESTU_SECURE_IDLE_WITHOUT_DATA_MS - 5000 + 1);
  for (auto& s : kept) ASSERT_TRUE(table.Send(&s));
  Session s;
  ASSERT_TRUE(table.Handshake(At("192.0.2.1", 1024), &s));
  table.ExpectConsistent("half the half-open sessions idle");
  table.AdvanceMs(5000);
  ASSERT_TRUE(table.Handshake(At("192.0.2.2", 1024), &s));
  table.ExpectConsistent("every half-open session idle");
  EXPECT_EQ(table.Held(kept), kept.size());

  // All idle: every source leaves the table, and the next one starts from nothing.
  table.AdvanceMs(KESTU_SECURE_IDLE_WITH_DATA_MS + 1);
  ASSERT_TRUE(table.Handshake(At("192.0.2.3", 1024), &s));
  table.ExpectConsistent("one source left");
  EXPECT_EQ(table.Held(), 1u);
  for (auto& k : kept) EXPECT_TRUE(table.Send(&k)) << "an idle session is kept until its slot is taken";
  table.ExpectConsistent("idle sessions back");
}

}  // namespace
