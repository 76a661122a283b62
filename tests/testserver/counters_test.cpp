// The server's count of the datagrams it sent, read against a net client
// stepped beside it on one fake clock over loopback: every packet sealed for
// the client is one the client opens, whichever way the server sent it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "net/kestu_net.h"
#include "tests/net/net_test_support.h"
#include "tests/testserver/testserver.h"

namespace {

constexpr int64_t kStepMs = 4;

kestu_netclient_stats Stats(const kestu_netclient* c) {
  kestu_netclient_stats s;
  kestu_netclient_stats_get(&s, c);
  return s;
}

// A login's answer is sent on its own, the room's messages in batches from
// the step; with every packet sent twice, each copy is a datagram of its own.
TEST(ServerCounters, EveryDatagramSentToAClientIsCountedOnce) {
  for (const bool duplicate : {false, true}) {
    SCOPED_TRACE(duplicate ? "every packet twice" : "every packet once");
    kestu_test::FakeClock clock;
    testserver::Config config;
    config.rooms = 1;
    config.scene_count = 4;
    config.duplicate = duplicate;
    std::string error;
    testserver::Server* server = testserver::create(config, &error);
    ASSERT_NE(server, nullptr) << error;
    kestu_netclient* client = kestu_netclient_create("127.0.0.1", testserver::port(server), 1, 1, 1, "counting client");
    const char name[] = "Counter";
    kestu_netclient_set_login(client, 1, 0x01, name, strlen(name));
    // Two seconds: the login, the welcome, the snapshot, then records, hashes and pongs.
    int64_t now = 0;
    for (int i = 0; i < 500; ++i) {
      clock.AdvanceMs(kStepMs);
      now = int64_t(clock.ns / 1000000);
      testserver::update(server, now);
      kestu_netclient_update(client, now, 0);
    }
    EXPECT_EQ(Stats(client).state, KESTU_NET_RUNNING);
    // The server stands still now: the client takes what it sent last, which
    // loopback delivers soon but not at once.
    const uint64_t sent = testserver::counters(server).packets_out;
    for (int i = 0; i < 2000 && Stats(client).packets_in < sent; ++i) {
      usleep(1000);
      kestu_netclient_update(client, now, 0);
    }
    EXPECT_EQ(Stats(client).packets_in, sent);
    EXPECT_GT(sent, 120u) << "two seconds of a room's messages";
    kestu_netclient_destroy(client);
    testserver::destroy(server);
  }
}

}  // namespace
