// The character table on its own: which character a full table forgets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

}  // namespace
