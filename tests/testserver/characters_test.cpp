// The character table on its own: which character a full table forgets, and
// how many a site may leave behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "net/kestu_net.h"
#include "tests/testserver/server_internal.h"

namespace {

// A full table forgets the character nothing holds that was used least
// recently, not the one made first nor the one used last: using one (a
// session holds it, then lets go) moves it to the back of the order.
TEST(TestServerCharacters, AFullTableForgetsTheLeastRecentlyUsed) {
  auto s = std::make_unique<testserver::Server>();
  s->config.characters = 3;
  uint8_t origin[16] = {};
  origin[15] = 1;
  auto make = [&](const std::string& name) {
    testserver::Character* c = nullptr;
    EXPECT_EQ(testserver::make_character(s.get(), name, 1, origin, &c), 0) << name;
    return c != nullptr ? c->id : 0;
  };
  const uint64_t ann = make("Ann");
  make("Bob");
  make("Cid");
  testserver::hold_character(s.get(), ann);
  testserver::release_character(s.get(), ann);
  auto kept = [&] {
    std::string names;
    for (const char* name : {"Ann", "Bob", "Cid", "Dee", "Eve"}) {
      if (s->characters.count(name) != 0) names += std::string(names.empty() ? "" : " ") + name;
    }
    return names;
  };
  make("Dee");
  EXPECT_EQ(kept(), "Ann Cid Dee");
  make("Eve");
  EXPECT_EQ(kept(), "Ann Dee Eve");
}

// A site may leave 256 characters behind that nothing holds: an IPv6 /48
// as a whole, however many of its /64 sources make them, while another /48
// and an IPv4 address still make their own.
TEST(TestServerCharacters, ASiteLeavesAtMost256Behind) {
  const struct {
    const char* name;
    std::function<std::string(int)> address;  // the ith character's maker
  } cases[] = {
      {"one IPv4 address", [](int) { return std::string("127.0.0.2"); }},
      {"the hosts of one /64", [](int i) { return "2001:db8:0:1::" + std::to_string(i + 1); }},
      {"the /64s of one /48", [](int i) { return "2001:db8:0:" + std::to_string(i + 1) + "::1"; }},
  };
  for (const auto& c : cases) {
    auto s = std::make_unique<testserver::Server>();
    s->config.characters = 1000;
    auto make = [&](const std::string& address, const std::string& name) {
      kestu_addr a;
      EXPECT_TRUE(kestu_addr_resolve(&a, address.c_str(), 0)) << address;
      testserver::Character* made = nullptr;
      return testserver::make_character(s.get(), name, 1, a.socket_address.addr, &made) == 0;
    };
    int made = 0;
    for (int i = 0; i < 300; ++i) made += make(c.address(i), "Made" + std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(made, 256) << c.name;
    EXPECT_TRUE(make("2001:db8:1::1", "Other48")) << c.name << ": another /48";
    EXPECT_TRUE(make("127.0.0.9", "Other4")) << c.name << ": another IPv4 address";
  }
}

}  // namespace
