// The net client against the test server's library on one fake clock, when
// UDP gets no answer and the client falls back to the relay: it names the
// relay when the relay closed its connections, and says that nothing answered
// when the relay carried it to a server that never did.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "platform/platform.h"
#include "tests/net/net_test_support.h"
#include "tests/testserver/relay_client.h"
#include "tests/testserver/testserver.h"

namespace {

constexpr int64_t kStepMs = 4;

// A connection to the relay that its own session keeps live, as a player's
// is: an empty packet sealed every 500 ms (its handshake until answered),
// and the frames that come back opened.
struct Holder {
  plat_socket socket = PLAT_INVALID_SOCKET;
  kestu_test::RelayChannel channel;
  std::vector<uint8_t> in;
  int64_t sent_ms = INT64_MIN / 2;

  explicit Holder(uint16_t port) : channel(port) {
    kestu_addr to;
    if (!kestu_addr_resolve(&to, "127.0.0.1", port)) return;
    socket = plat_socket_tcp6();
    if (!plat_socket_set_dual_stack(socket) || !plat_socket_set_nonblocking(socket)) return;
    (void)plat_socket_connect(socket, &to.socket_address);  // in progress: the server's update takes it
  }
  ~Holder() {
    if (socket != PLAT_INVALID_SOCKET) plat_socket_close(socket);
  }
  void Step(int64_t now) {
    uint8_t bytes[4096];
    long n;
    while ((n = plat_socket_recv(socket, bytes, sizeof bytes)) > 0) in.insert(in.end(), bytes, bytes + n);
    channel.Open(socket, &in, [](const uint8_t*, size_t) {});
    if (now - sent_ms < 500) return;
    const uint8_t packet[12] = {'K', 'S', 'T', '1'};
    channel.Send(socket, packet, sizeof packet);
    sent_ms = now;
  }
};

TEST(NetClientRelayRefusal, TheClientNamesTheRelayOnlyWhenItClosedTheConnection) {
  struct Case {
    const char* name;
    testserver::KeyMode key;
    int holders;  // connections from the client's own address, held before it comes
    const char* message;
    bool relay_closed;
  };
  const Case cases[] = {
      // The relay holds 32 connections a site; when all are live it closes the next at once.
      {"a relay full of players at the client's address", testserver::KeyMode::kDevelopment, 32,
       KESTU_NET_TEXT_RELAY_CLOSED, true},
      // The relay carries the handshakes to a server that cannot open them.
      {"a server with another key", testserver::KeyMode::kWrong, 0, "no answer from the server", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestu_test::FakeClock clock;
    testserver::Config config;
    config.ignore_udp = true;
    config.key = c.key;
    config.log = [](const std::string&) {};
    std::string error;
    testserver::Server* server = testserver::create(config, &error);
    ASSERT_NE(server, nullptr) << error;
    const uint16_t port = testserver::port(server);
    auto now = [&] { return int64_t(clock.ns / 1000000ull); };
    std::vector<std::unique_ptr<Holder>> holders;
    for (int i = 0; i < c.holders; ++i) holders.push_back(std::make_unique<Holder>(port));
    auto step = [&] {
      clock.AdvanceMs(kStepMs);
      testserver::update(server, now());
      for (auto& h : holders) h->Step(now());
    };
    for (int i = 0; i < 50; ++i) step();
    ASSERT_EQ(testserver::counters(server).relays, uint64_t(c.holders));

    kestu_netclient* client = kestu_netclient_create("127.0.0.1", port, 1, 1, 1, "refused client");
    kestu_netclient_set_login(client, 1, 0, "Tester", 6);
    kestu_netclient_set_tcp(client, port, true, false);
    kestu_netclient_stats stats{};
    bool said_closed = false;
    testing::internal::CaptureStdout();
    for (int64_t t = 0; t <= 11000 && stats.state != KESTU_NET_FAILED; t += kStepMs) {
      step();
      kestu_netclient_update(client, now(), 0);
      kestu_netclient_stats_get(&stats, client);
      said_closed = said_closed || (stats.relay_retry_ms > 0 && stats.relay_closed);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(kestu_netclient_is_tcp(client));
    EXPECT_EQ(stats.state, uint32_t(KESTU_NET_FAILED));
    EXPECT_STREQ(stats.message, c.message);
    EXPECT_EQ(stats.login_result, 100);
    EXPECT_EQ(said_closed, c.relay_closed) << "the wait between connections says who ended the last";
    if (c.relay_closed) {
      EXPECT_GT(testserver::counters(server).relay_refused, 0u);
    }
    kestu_netclient_destroy(client);
    holders.clear();
    testserver::destroy(server);
  }
}

}  // namespace
