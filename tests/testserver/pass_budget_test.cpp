// The dispatcher's rule for a pass's handshakes on a driven clock: how much
// key work the budget lets through, in which order the sites take turns,
// and what a many-address flood leaves a newcomer.
#include "tests/testserver/pass_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/kestu_net.h"

namespace {

using testserver::HandshakeCost;
using testserver::HandshakeTurns;
using testserver::KeyWorkBudget;
using testserver::kKeyWorkBurstNs;

constexpr uint8_t kKey[testserver::kTurnKeyBytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int64_t kMs = 1000000;

TEST(KeyWorkBudget, CreditsHalfTheWallTimeUpToTheBurst) {
  struct Step {
    int64_t at_ns;    // a pass refills at this time, then
    int64_t spent;    // spends this much key work
    int64_t balance;  // what is left
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the first pass finds the burst", {{0, 0, kKeyWorkBurstNs}}},
      {"half the time since the last pass",
       {{0, kKeyWorkBurstNs, 0}, {2 * kMs, 0, 1 * kMs}, {3 * kMs, 0, kMs + kMs / 2}}},
      {"never more than the burst", {{0, 0, kKeyWorkBurstNs}, {60000 * kMs, 0, kKeyWorkBurstNs}}},
      {"a long quiet spell fills it up without overflowing",
       {{0, kKeyWorkBurstNs, 0}, {INT64_MAX / 2, 0, kKeyWorkBurstNs}}},
      {"an overrun is a debt paid back from later passes",
       {{0, kKeyWorkBurstNs - kMs, kMs}, {0, 3 * kMs, -2 * kMs}, {4 * kMs, 0, 0}, {6 * kMs, 0, kMs}}},
      {"a debt stops at twice the burst",
       {{0, 80 * kMs, -2 * kKeyWorkBurstNs}, {2 * kKeyWorkBurstNs, 0, -kKeyWorkBurstNs}}},
      {"a clock that went back credits nothing, and counts on from there",
       {{10 * kMs, kKeyWorkBurstNs, 0}, {4 * kMs, 0, 0}, {6 * kMs, 0, kMs}}},
  };
  for (const auto& c : cases) {
    KeyWorkBudget budget;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      budget.refill(c.steps[i].at_ns);
      budget.spend(c.steps[i].spent);
      EXPECT_EQ(budget.balance_ns(), c.steps[i].balance) << c.name << ", pass " << i;
    }
  }
}

TEST(KeyWorkBudget, AnyCreditStartsAHandshakeAndAFreshSiteStartsOneInDebtToo) {
  const struct {
    int64_t spent;  // from the burst the first pass finds
    bool any, fresh;
  } cases[] = {
      {0, true, true},
      {kKeyWorkBurstNs - 1, true, true},
      {kKeyWorkBurstNs, false, true},
      {2 * kKeyWorkBurstNs - 1, false, true},
      {2 * kKeyWorkBurstNs, false, false},
  };
  for (const auto& c : cases) {
    KeyWorkBudget budget;
    budget.refill(0);
    budget.spend(c.spent);
    EXPECT_EQ(budget.may_start(false), c.any) << c.spent;
    EXPECT_EQ(budget.may_start(true), c.fresh) << c.spent;
  }
}

// Buckets named by letter, arrival order left to right; the order given back, as letters with their arrival index.
std::string Order(HandshakeTurns* turns, const std::string& arrivals) {
  std::vector<uint32_t> buckets;
  for (char ch : arrivals) buckets.push_back(uint32_t(ch - 'A'));
  std::vector<uint32_t> order;
  turns->order(buckets, &order);
  std::string out;
  for (uint32_t i : order) out += std::string(1, arrivals[i]) + std::to_string(i) + " ";
  return out;
}

TEST(HandshakeTurns, OneHandshakeASiteARoundTheLeastRecentlyServedFirst) {
  const struct {
    const char* name;
    std::string served;  // buckets served before the pass, a millisecond apart
    std::string arrivals;
    std::string order;
  } cases[] = {
      {"one site: as they came", "", "AAA", "A0 A1 A2 "},
      {"never served: round by round in the order they first came", "", "AABACB", "A0 B2 C4 A1 B5 A3 "},
      {"served longest ago first", "CAB", "AABCB", "C3 A0 B2 A1 B4 "},
      {"a newcomer behind a flood goes first", "ABCDE", "ABCDEFABCDE", "F5 A0 B1 C2 D3 E4 A6 B7 C8 D9 E10 "},
  };
  for (const auto& c : cases) {
    HandshakeTurns turns(kKey);
    for (size_t i = 0; i < c.served.size(); ++i) turns.served(uint32_t(c.served[i] - 'A'), int64_t(i) * kMs);
    EXPECT_EQ(Order(&turns, c.arrivals), c.order) << c.name;
    EXPECT_EQ(Order(&turns, c.arrivals), c.order) << c.name << ": ordering alone changes no turn";
  }
}

TEST(HandshakeTurns, ASiteIsFreshUntilServedAndAgainASecondAfter) {
  HandshakeTurns turns(kKey);
  EXPECT_TRUE(turns.fresh(7, 0)) << "never served";
  turns.served(7, 5 * kMs);
  EXPECT_FALSE(turns.fresh(7, 5 * kMs));
  EXPECT_FALSE(turns.fresh(7, 5 * kMs + testserver::kFreshSiteNs - 1));
  EXPECT_TRUE(turns.fresh(7, 5 * kMs + testserver::kFreshSiteNs));
  EXPECT_TRUE(turns.fresh(8, 5 * kMs)) << "another site";
}

TEST(HandshakeTurns, AnIPv4AddressIsASiteAndSoIsAnIPv6Slash48) {
  HandshakeTurns turns(kKey);
  auto bucket = [&](const char* text) {
    kestu_addr a;
    EXPECT_TRUE(kestu_addr_resolve(&a, text, 0)) << text;
    return turns.bucket_of(a.socket_address.addr);
  };
  EXPECT_NE(bucket("127.0.0.2"), bucket("127.0.0.3"));
  EXPECT_EQ(bucket("::ffff:127.0.0.2"), bucket("127.0.0.2"));
  EXPECT_EQ(bucket("2001:db8:1::1"), bucket("2001:db8:1:ffff::2")) << "one /48, two /64s";
  EXPECT_NE(bucket("2001:db8:1::1"), bucket("2001:db8:2::1"));
  HandshakeTurns other_key(std::vector<uint8_t>(16, 0xA5).data());
  int moved = 0;
  for (int i = 0; i < 16; ++i) {
    const std::string a = "10.0.0." + std::to_string(i);
    kestu_addr x;
    kestu_addr_resolve(&x, a.c_str(), 0);
    moved += turns.bucket_of(x.socket_address.addr) != other_key.bucket_of(x.socket_address.addr) ? 1 : 0;
  }
  EXPECT_GT(moved, 8) << "the key decides who shares a turn";
}

// 200 sites flooding valid handshakes in no set order, every handshake
// costing the same key work, and once each flooder has been served (a second
// in) a newcomer from a new site every 100 ms. Passes come every
// millisecond, or as each datagram arrives. Key work keeps to its share, each
// newcomer is served in the pass its handshake arrives in, and every flooder
// gets a part of what is left.
TEST(RunHandshakes, AManyAddressFloodLeavesKeyWorkItsShareAndServesANewcomerAtOnce) {
  const struct {
    int per_second;  // from the 200 sites together
    int64_t cost_ns;
    int64_t pass_ns;
  } cases[] = {
      {8000, 180000, kMs},     {16000, 180000, kMs},      {16000, 450000, kMs},
      {8000, 180000, kMs / 8}, {16000, 450000, kMs / 16}, {2000, 60000, kMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.per_second) + " a second at " + std::to_string(c.cost_ns) + " ns, a pass every " +
                 std::to_string(c.pass_ns) + " ns");
    constexpr int kSites = 200, kSeconds = 10;
    KeyWorkBudget budget;
    HandshakeTurns turns(kKey);
    std::mt19937 random(7);
    std::vector<uint32_t> order;
    std::vector<int> served(testserver::kTurnBuckets, 0);
    int64_t key_work_ns = 0, due = 0;
    uint64_t sent = 0, dropped = 0, opened = 0;
    int newcomers = 0, newcomers_served = 0;
    for (int64_t now = 0; now < int64_t(kSeconds) * 1000 * kMs; now += c.pass_ns) {
      std::vector<uint32_t> buckets;
      for (due += c.per_second * c.pass_ns; due >= 1000 * kMs; due -= 1000 * kMs) {
        buckets.push_back(uint32_t(random() % kSites));
        sent += 1;
      }
      const bool newcomer = now >= 1000 * kMs && now % (100 * kMs) == 50 * kMs;
      const uint32_t newcomer_bucket = uint32_t(kSites + newcomers);
      if (newcomer) buckets.insert(buckets.begin() + ptrdiff_t(buckets.size() / 2), newcomer_bucket);
      bool newcomer_served = false;
      const testserver::HandshakePass pass =
          testserver::run_handshakes(now, buckets, &budget, &turns, &order, [&](size_t i) {
            served[buckets[i]] += 1;
            key_work_ns += c.cost_ns;
            newcomer_served = newcomer_served || (newcomer && buckets[i] == newcomer_bucket);
            return HandshakeCost{c.cost_ns, true};
          });
      EXPECT_EQ(pass.opened + pass.dropped, buckets.size());
      opened += pass.opened;
      dropped += pass.dropped;
      newcomers += newcomer ? 1 : 0;
      newcomers_served += newcomer_served ? 1 : 0;
    }
    EXPECT_EQ(newcomers_served, newcomers);
    const int64_t wall_ns = int64_t(kSeconds) * 1000 * kMs;
    EXPECT_LE(key_work_ns, wall_ns / 2 + 3 * kKeyWorkBurstNs + c.cost_ns);
    if (int64_t(c.per_second) * c.cost_ns > wall_ns / kSeconds / 2) {
      EXPECT_GE(key_work_ns, wall_ns / 2 - kKeyWorkBurstNs) << "the share is used";
      EXPECT_GT(dropped, 0u);
      const auto [least, most] = std::minmax_element(served.begin(), served.begin() + kSites);
      EXPECT_GE(*least, *most / 3) << "no flooder is starved, whatever order its handshakes come in";
    } else {
      EXPECT_EQ(dropped, 0u) << "under the share nothing is dropped";
    }
    EXPECT_EQ(opened + dropped, sent + uint64_t(newcomers));
  }
}

}  // namespace
