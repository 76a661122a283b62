// The test server and the library's net client stepped together on one fake
// clock over loopback: the whole session from login to lockstep, with the
// client's own hashes checked against the server's rooms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "tests/net/net_test_support.h"
#include "tests/testserver/testserver.h"

namespace {

constexpr int64_t kStepMs = 4;

class Harness {
 public:
  explicit Harness(testserver::Config config) {
    config.log = [this](const std::string& line) { lines.push_back(line); };
    std::string error;
    server = testserver::create(config, &error);
    EXPECT_NE(server, nullptr) << error;
  }
  ~Harness() {
    for (kestu_netclient* c : clients) kestu_netclient_destroy(c);
    testserver::destroy(server);
  }

  int64_t Now() const { return int64_t(clock.ns / 1000000ull); }

  kestu_netclient* Client(const char* login = nullptr, uint8_t flags = 0) {
    kestu_netclient* c = kestu_netclient_create("127.0.0.1", testserver::port(server), 1, 1, 1, "harness client");
    if (login != nullptr) kestu_netclient_set_login(c, 1, flags, login, strlen(login));
    kestu_netclient_set_tcp(c, testserver::port(server), true, false);
    clients.push_back(c);
    return c;
  }

  // Advances the clock in small steps, updating the server and every client,
  // until the condition holds or the time is up; true when it held.
  bool Run(int64_t ms, const std::function<bool()>& until = nullptr) {
    int64_t end = Now() + ms;
    while (Now() < end) {
      clock.AdvanceMs(kStepMs);
      testserver::update(server, Now());
      for (kestu_netclient* c : clients) kestu_netclient_update(c, Now(), 0);
      if (until && until()) return true;
    }
    return false;
  }

  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  kestu_test::FakeClock clock;
  testserver::Server* server = nullptr;
  std::vector<kestu_netclient*> clients;
  std::vector<std::string> lines;
};

kestu_netclient_stats Stats(const kestu_netclient* c) {
  kestu_netclient_stats s;
  kestu_netclient_stats_get(&s, c);
  return s;
}

class LibraryEndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(LibraryEndToEnd, LoginReachesRunningAndHashReportsMatchTheServer) {
  testserver::Config config;
  config.workers = GetParam();
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  kestu_netclient* c = h.Client("Tester", 0x31);
  std::vector<uint32_t> states;
  h.Run(6000, [&] {
    uint32_t s = Stats(c).state;
    if (states.empty() || states.back() != s) states.push_back(s);
    return h.Count("HASH_REPORT ok") >= 3;
  });
  // Syncing can begin and end within one update when every chunk is waiting.
  std::erase(states, uint32_t(KESTU_NET_SYNCING));
  EXPECT_EQ(states, (std::vector<uint32_t>{KESTU_NET_LOGGING_IN, KESTU_NET_CONNECTING, KESTU_NET_RUNNING}));
  EXPECT_GE(h.Count("HASH_REPORT ok"), 3);
  EXPECT_EQ(h.Count("HASH_REPORT mismatch"), 0);
  EXPECT_EQ(h.Count("LOGIN name=\"Tester\" flags=0x31 result=0"), 1);
  EXPECT_EQ(h.Count("HELLO device=\"harness client\""), 1);
  kestu_netclient_stats s = Stats(c);
  EXPECT_GT(s.hash_checks, 0u);
  EXPECT_EQ(s.mismatches, 0u);
  EXPECT_EQ(s.snapshots, 1u);
  EXPECT_STREQ(s.character_name, "Tester");
  testserver::Counters n = testserver::counters(h.server);
  EXPECT_EQ(n.welcomes, 1u);
  EXPECT_EQ(n.sessions, 1u);
  EXPECT_EQ(n.hash_mismatches, 0u);
  EXPECT_FALSE(testserver::failed(h.server));
}

INSTANTIATE_TEST_SUITE_P(ServerWorkers, LibraryEndToEnd, ::testing::Values(1, 4));

TEST(LibraryEndToEnd, StaysRunningOverALossyJitteryNetworkWithDuplicates) {
  testserver::Config config;
  config.duplicate = true;
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  kestu_netclient* c = h.Client("Lossy");
  kestu_impairment bad{40, 30, 50, 0, 0, 11};
  kestu_netclient_set_impairment(c, &bad, h.Now());
  ASSERT_TRUE(h.Run(8000, [&] { return Stats(c).state == KESTU_NET_RUNNING; }));
  h.Run(10000, [&] { return Stats(c).state != KESTU_NET_RUNNING; });
  kestu_netclient_stats s = Stats(c);
  EXPECT_EQ(s.state, KESTU_NET_RUNNING);
  EXPECT_GT(s.hash_checks, 0u);
  EXPECT_GT(s.nacks, 0u);
  EXPECT_EQ(s.mismatches, 0u);
  EXPECT_EQ(h.Count("HASH_REPORT mismatch"), 0);
}

}  // namespace
