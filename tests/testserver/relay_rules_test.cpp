// The relay's admission on its own: which source a connection counts against
// and which connection a full relay gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "tests/testserver/relay_rules.h"

namespace {

using testserver::kRelayAdmit;
using testserver::kRelayRefuse;
using testserver::RelayHeld;

RelayHeld Held(const char* address, int64_t active_ms) {
  kestu_addr a;
  EXPECT_TRUE(kestu_addr_resolve(&a, address, 0)) << address;
  RelayHeld h{};
  memcpy(h.address, a.socket_address.addr, 16);
  h.active_ms = active_ms;
  return h;
}

TEST(RelayAdmission, CountsBySourceAndSharesAFullRelayMaxMinFairly) {
  const testserver::RelayCaps caps{4, 3};  // 4 in all, 3 a source
  const struct {
    const char* name;
    std::vector<std::pair<const char*, int64_t>> held;  // address, last active
    const char* asker;
    ptrdiff_t verdict;  // kRelayAdmit, kRelayRefuse or the index given up
  } cases[] = {
      {"room left", {{"127.0.0.2", 0}}, "127.0.0.3", kRelayAdmit},
      {"a source at its cap", {{"127.0.0.2", 0}, {"127.0.0.2", 1}, {"127.0.0.2", 2}}, "127.0.0.2", kRelayRefuse},
      {"each IPv4 address is a source of its own",
       {{"127.0.0.2", 0}, {"127.0.0.2", 1}, {"127.0.0.2", 2}},
       "127.0.0.3",
       kRelayAdmit},
      {"an IPv6 /64 is one source",
       {{"2001:db8::1", 0}, {"2001:db8::2", 1}, {"2001:db8::3", 2}},
       "2001:db8::4",
       kRelayRefuse},
      {"another /64 is another source",
       {{"2001:db8::1", 0}, {"2001:db8::2", 1}, {"2001:db8::3", 2}},
       "2001:db8:0:1::1",
       kRelayAdmit},
      {"full: the largest source gives up its least recently active",
       {{"127.0.0.2", 5}, {"127.0.0.2", 3}, {"127.0.0.2", 9}, {"127.0.0.4", 1}},
       "127.0.0.3",
       1},
      {"full: a source holding one more than the asker would then keeps it",
       {{"127.0.0.2", 5}, {"127.0.0.2", 3}, {"127.0.0.4", 1}, {"127.0.0.4", 7}},
       "127.0.0.2",
       kRelayRefuse},
      {"full: of two as large, the one quiet longest gives up",
       {{"127.0.0.2", 5}, {"127.0.0.2", 3}, {"127.0.0.4", 1}, {"127.0.0.4", 7}},
       "127.0.0.3",
       2},
      {"full: a /64's addresses count together",
       {{"2001:db8::1", 4}, {"2001:db8::2", 2}, {"2001:db8::3", 6}, {"127.0.0.2", 0}},
       "127.0.0.3",
       1},
  };
  for (const auto& c : cases) {
    std::vector<RelayHeld> held;
    for (const auto& [address, active] : c.held) held.push_back(Held(address, active));
    const RelayHeld asker = Held(c.asker, 0);
    EXPECT_EQ(testserver::relay_admission(held.data(), held.size(), asker.address, caps), c.verdict) << c.name;
  }
}

}  // namespace
