// The relay's rules on their own, on a driven clock: what keeps a connection
// open and live, which site and source a connection counts against, which
// connection a full relay gives up, and what one pass passes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "tests/testserver/relay_rules.h"

namespace {

using testserver::kRelayAdmit;
using testserver::kRelayRefuse;
using testserver::RelayClocks;
using testserver::RelayHeld;

std::vector<uint8_t> Address(const char* text) {
  kestu_addr a;
  EXPECT_TRUE(kestu_addr_resolve(&a, text, 0)) << text;
  return {a.socket_address.addr, a.socket_address.addr + 16};
}

TEST(RelayKeeping, DataKeepsAConnectionAndFreshHandshakesOnlyInItsFirstTenSeconds) {
  struct Event {
    int64_t ms;
    kestu_secure_outcome outcome;
  };
  struct Look {
    int64_t ms;
    bool idle, live, settling;
  };
  const struct {
    const char* name;
    std::vector<Event> events;  // after its accept at 0
    std::vector<Look> looks;
  } cases[] = {
      {"nothing keeps it past 10 s", {}, {{10000, false, false, false}, {10001, true, false, false}}},
      {"a fresh handshake keeps it 10 s on and settles it for 1 s",
       {{3000, KESTU_SECURE_HANDSHAKE_NEW}},
       {{4000, false, false, true},
        {4001, false, false, false},
        {13000, false, false, false},
        {13001, true, false, false}}},
      {"a fresh handshake after its first 10 s keeps nothing",
       {{9000, KESTU_SECURE_HANDSHAKE_NEW}, {10001, KESTU_SECURE_HANDSHAKE_NEW}},
       {{10001, false, false, false}, {19001, true, false, false}}},
      {"a handshake answered again from its slot keeps nothing",
       {{5000, KESTU_SECURE_HANDSHAKE_AGAIN}},
       {{5000, false, false, false}, {10001, true, false, false}}},
      {"data keeps it and is live for 5 s",
       {{9000, KESTU_SECURE_DATA_OPENED}, {18000, KESTU_SECURE_DATA_OPENED}},
       {{14000, false, true, false},
        {14001, false, false, false},
        {28000, false, false, false},
        {28001, true, false, false}}},
      {"what opened nothing keeps nothing",
       {{1000, KESTU_SECURE_DATA_REFUSED},
        {2000, KESTU_SECURE_DATA_UNKNOWN},
        {3000, KESTU_SECURE_HANDSHAKE_LIMITED},
        {4000, KESTU_SECURE_HANDSHAKE_FULL},
        {5000, KESTU_SECURE_HANDSHAKE_BAD},
        {6000, KESTU_SECURE_IGNORED}},
       {{6000, false, false, false}, {10001, true, false, false}}},
  };
  for (const auto& c : cases) {
    RelayClocks clocks = testserver::relay_accepted(0);
    size_t next = 0;
    for (const Look& look : c.looks) {
      for (; next < c.events.size() && c.events[next].ms <= look.ms; ++next) {
        testserver::relay_keep(&clocks, c.events[next].outcome, c.events[next].ms);
      }
      const std::string at = std::string(c.name) + ", at " + std::to_string(look.ms) + " ms";
      EXPECT_EQ(testserver::relay_idle(clocks, look.ms), look.idle) << at;
      EXPECT_EQ(testserver::relay_live(clocks, look.ms), look.live) << at;
      EXPECT_EQ(testserver::relay_settling(clocks, look.ms), look.settling) << at;
    }
  }
}

// A connection held, as admission sees it at kNow: quiet since kept_ms, or
// live (data opened then), or settling (a fresh handshake answered then), each
// accepted a moment before; or quiet and accepted at kept_ms.
enum State { kQuiet, kLive, kSettling, kJustAccepted };
struct Held {
  const char* address;
  int64_t kept_ms;
  State state = kQuiet;
};
constexpr int64_t kNow = 10;

RelayHeld Make(const Held& h) {
  RelayHeld r{};
  const std::vector<uint8_t> a = Address(h.address);
  memcpy(r.address, a.data(), 16);
  r.clocks = testserver::relay_accepted(h.kept_ms - (h.state == kJustAccepted ? 0 : 1));
  r.clocks.kept_ms = h.kept_ms;
  if (h.state == kLive) r.clocks.opened_ms = h.kept_ms;
  if (h.state == kSettling) r.clocks.answered_ms = h.kept_ms;
  return r;
}

TEST(RelayAdmission, CountsBySiteAndSharesAFullRelayMaxMinFairlyThenTakesAQuietConnection) {
  const testserver::RelayCaps caps{4, 3};  // 4 in all, 3 a site
  const struct {
    const char* name;
    std::vector<Held> held;
    const char* asker;
    ptrdiff_t verdict;  // kRelayAdmit, kRelayRefuse or the index given up
  } cases[] = {
      {"room left", {{"127.0.0.2", 0}}, "127.0.0.3", kRelayAdmit},
      {"a site at its cap", {{"127.0.0.2", 0}, {"127.0.0.2", 1}, {"127.0.0.2", 2}}, "127.0.0.2", kRelayRefuse},
      {"each IPv4 address is a site of its own",
       {{"127.0.0.2", 0}, {"127.0.0.2", 1}, {"127.0.0.2", 2}},
       "127.0.0.3",
       kRelayAdmit},
      {"an IPv6 /64 is one source",
       {{"2001:db8::1", 0}, {"2001:db8::2", 1}, {"2001:db8::3", 2}},
       "2001:db8::4",
       kRelayRefuse},
      {"the /64s of one /48 count as one site",
       {{"2001:db8:0:1::1", 0}, {"2001:db8:0:2::1", 1}, {"2001:db8:0:3::1", 2}},
       "2001:db8:0:4::1",
       kRelayRefuse},
      {"another /48 is another site",
       {{"2001:db8:0:1::1", 0}, {"2001:db8:0:2::1", 1}, {"2001:db8:0:3::1", 2}},
       "2001:db8:1::1",
       kRelayAdmit},
      {"an IPv4 address beside a full /48",
       {{"2001:db8:0:1::1", 0}, {"2001:db8:0:2::1", 1}, {"2001:db8:0:3::1", 2}},
       "127.0.0.3",
       kRelayAdmit},
      {"full: the largest site gives up its least recently active",
       {{"127.0.0.2", 5, kLive}, {"127.0.0.2", 3, kLive}, {"127.0.0.2", 9, kLive}, {"127.0.0.4", 1, kLive}},
       "127.0.0.3",
       1},
      {"full: a site holding one more than the asker's would then keeps it",
       {{"127.0.0.2", 5, kLive}, {"127.0.0.2", 3, kLive}, {"127.0.0.4", 1, kLive}, {"127.0.0.4", 7, kLive}},
       "127.0.0.2",
       kRelayRefuse},
      {"full: of two sites as large, the one quiet longest gives up",
       {{"127.0.0.2", 5, kLive}, {"127.0.0.2", 3, kLive}, {"127.0.0.4", 1, kLive}, {"127.0.0.4", 7, kLive}},
       "127.0.0.3",
       2},
      {"full: the largest site, a /48, gives up, though another site's connection is quieter",
       {{"2001:db8:0:1::1", 6, kLive},
        {"2001:db8:0:2::1", 4, kLive},
        {"2001:db8:0:3::1", 8, kLive},
        {"127.0.0.2", 0, kLive}},
       "127.0.0.3",
       1},
      {"full: inside the largest /48, its largest source gives up",
       {{"2001:db8:0:1::1", 6, kLive},
        {"2001:db8:0:1::2", 4, kLive},
        {"2001:db8:0:2::1", 1, kLive},
        {"127.0.0.2", 0, kLive}},
       "127.0.0.3",
       1},
      {"full: max-min gives nothing, so the least recently active quiet one goes, of any site",
       {{"127.0.0.2", 5}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4}, {"127.0.0.5", 7}},
       "127.0.0.6",
       2},
      {"full: a settling connection is taken after every other that is not live",
       {{"127.0.0.2", 5, kSettling}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kSettling}, {"127.0.0.5", 7}},
       "127.0.0.6",
       3},
      {"full: quiet for a second after its handshake, a connection may be taken",
       {{"127.0.0.2", kNow - 1001, kSettling},
        {"127.0.0.3", 3, kLive},
        {"127.0.0.4", kNow, kSettling},
        {"127.0.0.5", kNow, kLive}},
       "127.0.0.6",
       0},
      {"full: live 5 s after its last data, a connection may be taken",
       {{"127.0.0.2", kNow - 5001, kLive},
        {"127.0.0.3", kNow - 5000, kLive},
        {"127.0.0.4", kNow, kSettling},
        {"127.0.0.5", kNow, kLive}},
       "127.0.0.6",
       0},
      {"full: when all that are not live settle, the least recently active of them",
       {{"127.0.0.2", 5, kSettling}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kSettling}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       2},
      {"full: one accepted at this time has not been read yet, and is not taken",
       {{"127.0.0.2", kNow, kJustAccepted},
        {"127.0.0.3", 3, kLive},
        {"127.0.0.4", 4, kSettling},
        {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       2},
      {"full of live connections and one just accepted: refused",
       {{"127.0.0.2", kNow, kJustAccepted}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kLive}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       kRelayRefuse},
      {"full of live connections, one a site: refused",
       {{"127.0.0.2", 5, kLive}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4, kLive}, {"127.0.0.5", 7, kLive}},
       "127.0.0.6",
       kRelayRefuse},
  };
  for (const auto& c : cases) {
    std::vector<RelayHeld> held;
    for (const Held& h : c.held) held.push_back(Make(h));
    const std::vector<uint8_t> asker = Address(c.asker);
    EXPECT_EQ(testserver::relay_admission(held.data(), held.size(), asker.data(), kNow, caps), c.verdict) << c.name;
  }
}

// Sources spread over one /48 hold no more than one source may, however many
// there are, while a second /48 and an IPv4 address are still let in.
TEST(RelayAdmission, ASlash48HoldsNoMoreThanOneSourceMay) {
  const testserver::RelayCaps caps = testserver::kRelayCaps;
  std::vector<RelayHeld> held;
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string address = "2001:db8:7:" + std::to_string(i) + "::1";
    const std::vector<uint8_t> a = Address(address.c_str());
    const ptrdiff_t verdict = testserver::relay_admission(held.data(), held.size(), a.data(), kNow, caps);
    if (verdict == kRelayRefuse) {
      refused += 1;
      continue;
    }
    ASSERT_EQ(verdict, kRelayAdmit) << address;
    held.push_back(Make({address.c_str(), kNow, kLive}));
  }
  EXPECT_EQ(held.size(), caps.per_site);
  EXPECT_EQ(refused, 200 - int(caps.per_site));
  for (const char* other : {"2001:db8:8::1", "127.0.0.2"}) {
    const std::vector<uint8_t> a = Address(other);
    EXPECT_EQ(testserver::relay_admission(held.data(), held.size(), a.data(), kNow, caps), kRelayAdmit) << other;
  }
}

// A site whose quiet takes are spent is refused what only the rule for quiet
// connections would give it, and still gets what max-min sharing gives.
TEST(RelayAdmission, ASiteWithoutTakesLeftGetsOnlyItsMaxMinShare) {
  const testserver::RelayCaps caps{4, 3};
  const std::vector<uint8_t> asker = Address("127.0.0.6");
  const std::vector<Held> quiet = {{"127.0.0.2", 5}, {"127.0.0.3", 3, kLive}, {"127.0.0.4", 4}, {"127.0.0.5", 7}};
  const std::vector<Held> one_site_holds_three = {{"127.0.0.2", 5, kLive},
                                                  {"127.0.0.2", 3, kLive},
                                                  {"127.0.0.2", 9, kLive},
                                                  {"127.0.0.4", 1, kLive}};
  for (const bool may : {true, false}) {
    for (const auto* held_as : {&quiet, &one_site_holds_three}) {
      std::vector<RelayHeld> held;
      for (const Held& h : *held_as) held.push_back(Make(h));
      bool quiet_take = !may;
      const ptrdiff_t verdict =
          testserver::relay_admission(held.data(), held.size(), asker.data(), kNow, caps, may, &quiet_take);
      const bool by_share = held_as == &one_site_holds_three;
      EXPECT_EQ(verdict, by_share ? 1 : may ? 2 : kRelayRefuse) << may << by_share;
      EXPECT_EQ(quiet_take, may && !by_share) << may << by_share;
    }
  }
}

// A site takes its cap at once, then one a second; /64s of one /48 share it.
TEST(RelayTakes, ASiteTakesItsBurstThenOneASecond) {
  testserver::RelayTakes takes;
  const std::vector<uint8_t> a = Address("2001:db8:0:1::1"), same_site = Address("2001:db8:0:2::1"),
                             other = Address("127.0.0.2");
  int64_t now = 1000;
  for (int64_t i = 0; i < testserver::kRelayTakeBurst; ++i) {
    ASSERT_TRUE(takes.may_take((i % 2 ? a : same_site).data(), now)) << i;
    takes.took((i % 2 ? a : same_site).data(), now);
  }
  EXPECT_FALSE(takes.may_take(a.data(), now));
  EXPECT_FALSE(takes.may_take(same_site.data(), now + 999));
  EXPECT_TRUE(takes.may_take(other.data(), now));
  EXPECT_TRUE(takes.may_take(a.data(), now + 1000));
  takes.took(a.data(), now + 1000);
  EXPECT_FALSE(takes.may_take(a.data(), now + 1999));
  EXPECT_TRUE(takes.may_take(a.data(), now + 2000));
  // Back in full once its last take is a whole burst's time old, and forgotten.
  now += 1000 + testserver::kRelayTakeBurst * testserver::kRelayTakeEveryMs;
  EXPECT_TRUE(takes.may_take(other.data(), now));
  EXPECT_EQ(takes.sites(), 0u);
  for (int64_t i = 0; i < testserver::kRelayTakeBurst; ++i) takes.took(a.data(), now);
  EXPECT_FALSE(takes.may_take(a.data(), now));
}

// A pass over connections whose reads give what was written for them.
TEST(RelayPass, PassesOnAtMostItsShareOfEachConnectionAndEachSiteAndDropsTheRest) {
  constexpr uint16_t kPort = 5000;
  auto frame = [](uint16_t port, const std::string& datagram) {
    std::vector<uint8_t> f(4 + datagram.size());
    f[0] = uint8_t(port);
    f[1] = uint8_t(port >> 8);
    f[2] = uint8_t(datagram.size());
    f[3] = uint8_t(datagram.size() >> 8);
    memcpy(f.data() + 4, datagram.data(), datagram.size());
    return f;
  };
  const std::string ksti = "KSTI" + std::string(60, 'h'), data = "KSTD" + std::string(60, 'd');
  const struct {
    const char* name;
    std::vector<const char*> connections;  // their addresses, each with 100 frames waiting
    std::string datagram;
    uint16_t port;
    size_t passed;
  } cases[] = {
      {"frames of one connection", {"127.0.0.2"}, data, kPort, 32},
      {"frames of two connections of one site", {"127.0.0.2", "127.0.0.2"}, data, kPort, 64},
      {"frames naming another port: ignored, not dropped", {"127.0.0.2"}, data, kPort + 1, 0},
      {"handshakes of one connection", {"127.0.0.2"}, ksti, kPort, 16},
      {"handshakes of two connections of one site", {"127.0.0.2", "127.0.0.2"}, ksti, kPort, 16},
      {"handshakes of two sites", {"127.0.0.2", "127.0.0.3"}, ksti, kPort, 32},
      {"handshakes of two /64s of one /48", {"2001:db8:0:1::1", "2001:db8:0:2::1"}, ksti, kPort, 16},
      {"handshakes of two /48s", {"2001:db8:0:1::1", "2001:db8:1:1::1"}, ksti, kPort, 32},
  };
  for (const auto& c : cases) {
    testserver::RelayPass pass(kPort);
    size_t passed = 0;
    for (const char* address : c.connections) {
      std::vector<uint8_t> waiting;
      for (int i = 0; i < 100; ++i) {
        const std::vector<uint8_t> f = frame(c.port, c.datagram);
        waiting.insert(waiting.end(), f.begin(), f.end());
      }
      testserver::RelayReader in;
      auto read = [&](uint8_t* bytes, size_t capacity) {
        const size_t n = std::min(capacity, waiting.size());
        memcpy(bytes, waiting.data(), n);
        return long(n);
      };
      auto send = [&](const uint8_t*, size_t) { passed += 1; };
      EXPECT_TRUE(pass.turn(&in, Address(address).data(), 0, read, send)) << c.name;
    }
    EXPECT_EQ(passed, c.passed) << c.name;
    const size_t sent = c.port == kPort ? 100 * c.connections.size() : 0;
    EXPECT_EQ(pass.dropped(), sent - c.passed) << c.name;
  }
}

}  // namespace
