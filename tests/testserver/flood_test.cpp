// The test server under floods from hostile peers, on a driven clock: what
// it keeps stays bounded however many logins, sessions or connections come,
// and a fresh client is still answered afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "platform/socket.h"
#include "tests/net/net_test_support.h"
#include "tests/testserver/relay_client.h"
#include "tests/testserver/secure_peer.h"
#include "tests/testserver/server_internal.h"
#include "tests/testserver/testserver.h"

namespace {

// A client by hand sending one message per packet and keeping what comes back.
class Peer : public kestu_test::SecurePeer {
 public:
  using SecurePeer::SecurePeer;

  void Login(const std::string& name, uint64_t nonce) {
    kestu_msg_login login{nonce, 1, 0, reinterpret_cast<const uint8_t*>(name.data()), name.size(), 1};
    Send([&](kestu_packet* p) { return kestu_packet_add_login(p, &login); });
  }
  // Creates the character when there is none of the name.
  void LoginOrCreate(const std::string& name, uint64_t nonce, uint32_t room = 1) {
    kestu_msg_login login{nonce, 1, 2, reinterpret_cast<const uint8_t*>(name.data()), name.size(), room};
    Send([&](kestu_packet* p) { return kestu_packet_add_login(p, &login); });
  }
  void Hello(const std::string& device, uint64_t transfer_token) {
    kestu_msg_hello hello{++nonce_, 1, device.data(), device.size(), transfer_token != 0, transfer_token};
    Send([&](kestu_packet* p) { return kestu_packet_add_hello(p, &hello); });
  }
  void Bye() {
    Send([&](kestu_packet* p) { return kestu_packet_add_bye(p); }, token);
  }

  void Receive() {
    ForEachMessage([&](uint8_t type, const uint8_t* payload, size_t length) {
      kestu_msg_login_result result;
      uint8_t reason;
      if (type == KESTU_MSG_LOGIN_RESULT && kestu_msg_read_login_result(payload, length, &result)) {
        results.push_back(result);
      }
      if (type == KESTU_MSG_REFUSE && kestu_msg_read_refuse(payload, length, &reason)) refusals.push_back(reason);
      kestu_msg_welcome welcome;
      if (type == KESTU_MSG_WELCOME && kestu_msg_read_welcome(payload, length, &welcome)) {
        welcomes += 1;
        token = welcome.token;
      }
    });
  }

  std::vector<kestu_msg_login_result> results;
  std::vector<uint8_t> refusals;
  int welcomes = 0;
  uint64_t token = 0;  // the game session's, from the latest WELCOME

 private:
  template <typename Add>
  void Send(Add add, uint64_t session_token = 0) {
    uint8_t buffer[1164];
    kestu_packet p;
    kestu_packet_begin(&p, buffer, sizeof buffer, session_token);
    ASSERT_EQ(add(&p), 1);
    ASSERT_GT(SendSealed(buffer, p.length), 0);
  }

  uint64_t nonce_ = 1;
};

// A TCP connection to the relay from the given loopback address.
class RelayPeer {
 public:
  RelayPeer(const char* source, uint16_t port) {
    kestu_addr from, to;
    kestu_addr_resolve(&from, source, 0);
    kestu_addr_resolve(&to, "127.0.0.1", port);
    socket_ = plat_socket_tcp6();
    EXPECT_NE(socket_, PLAT_INVALID_SOCKET);
    EXPECT_TRUE(plat_socket_set_dual_stack(socket_));
    EXPECT_TRUE(plat_socket_bind(socket_, &from.socket_address));
    EXPECT_TRUE(plat_socket_connect(socket_, &to.socket_address)) << source;
    EXPECT_TRUE(plat_socket_set_nonblocking(socket_));
    // As a client's: a small frame sent while an earlier one waits for its acknowledgement is not held back, which
    // on the driven clock would hold it for good.
    EXPECT_TRUE(plat_socket_set_nodelay(socket_));
  }
  ~RelayPeer() { plat_socket_close(socket_); }
  RelayPeer(const RelayPeer&) = delete;
  RelayPeer& operator=(const RelayPeer&) = delete;

  void Write(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(plat_socket_send(socket_, bytes.data(), bytes.size()), long(bytes.size()));
  }
  // What has arrived; closed is set once the server ended the connection.
  std::vector<uint8_t> Read() {
    std::vector<uint8_t> bytes;
    uint8_t part[65536];
    long n;
    while ((n = plat_socket_recv(socket_, part, sizeof part)) > 0) bytes.insert(bytes.end(), part, part + n);
    closed = closed || n == 0 || plat_socket_last_error() != PLAT_SOCKET_WOULD_BLOCK;
    return bytes;
  }
  bool closed = false;
  plat_socket socket() const { return socket_; }

 private:
  plat_socket socket_;
};

using testserver::relay_frame;
std::vector<uint8_t> Frame(uint16_t port, const std::vector<uint8_t>& datagram) { return relay_frame(port, datagram); }

// A fresh client's first handshake datagram to the server's port.
std::vector<uint8_t> Ksti(uint16_t port) {
  kestu_udp ep;
  uint8_t key[32];
  kestu_key_development(nullptr, key);
  EXPECT_NE(kestu_udp_secure_client(&ep, key), nullptr);
  kestu_addr server;
  kestu_addr_resolve(&server, "127.0.0.1", port);
  std::vector<uint8_t> ksti(KESTU_SECURE_MAX_DATAGRAM);
  const uint8_t packet[12] = {'K', 'S', 'T', '1'};
  ksti.resize(kestu_secure_seal(&ep, &server, packet, sizeof packet, ksti.data()));
  kestu_udp_close(&ep);
  EXPECT_EQ(ksti.size(), KESTU_SECURE_KSTI_SIZE);
  return ksti;
}

// A client by hand over the relay: sealed packets go out as frames, frames
// coming back are opened, and LOGIN_RESULT codes are kept.
class RelayClient {
 public:
  RelayClient(const char* source, uint16_t port) : tcp_(source, port), channel_(port), port_(port) {}

  void Login(const std::string& name, uint64_t nonce) {
    kestu_msg_login login{nonce, 1, 0, reinterpret_cast<const uint8_t*>(name.data()), name.size(), 1};
    uint8_t buffer[1164];
    kestu_packet p;
    kestu_packet_begin(&p, buffer, sizeof buffer, 0);
    ASSERT_EQ(kestu_packet_add_login(&p, &login), 1);
    channel_.Send(tcp_.socket(), buffer, p.length);
  }

  // Reads what came back, and sends the handshake again while it waits for its answer.
  void Receive() {
    channel_.Resend(tcp_.socket());
    std::vector<uint8_t> more = tcp_.Read();
    in_.insert(in_.end(), more.begin(), more.end());
    channel_.Open(tcp_.socket(), &in_, [&](const uint8_t* plain, size_t n) {
      kestu_packet_reader r;
      uint8_t type;
      const uint8_t* payload;
      size_t payload_length;
      if (!kestu_packet_open(&r, plain, n)) return;
      while (kestu_packet_next(&r, &type, &payload, &payload_length)) {
        kestu_msg_login_result result;
        if (type == KESTU_MSG_LOGIN_RESULT && kestu_msg_read_login_result(payload, payload_length, &result)) {
          codes.push_back(result.code);
        }
      }
    });
  }

  // A frame of a LOGIN sealed on this client's session, to be sent down any connection.
  std::vector<uint8_t> LoginFrame(const std::string& name, uint64_t nonce) {
    kestu_msg_login login{nonce, 1, 0, reinterpret_cast<const uint8_t*>(name.data()), name.size(), 1};
    uint8_t buffer[1164];
    kestu_packet p;
    kestu_packet_begin(&p, buffer, sizeof buffer, 0);
    EXPECT_EQ(kestu_packet_add_login(&p, &login), 1);
    std::vector<uint8_t> sealed(KESTU_SECURE_MAX_DATAGRAM);
    sealed.resize(kestu_secure_seal(channel_.endpoint(), &channel_.server(), buffer, p.length, sealed.data()));
    EXPECT_GT(sealed.size(), KESTU_SECURE_KSTI_SIZE) << "established";
    return Frame(port_, sealed);
  }
  void Write(const std::vector<uint8_t>& frame) { tcp_.Write(frame); }
  // A frame of an empty packet sealed on this client's session, to be sent down any connection.
  std::vector<uint8_t> SealedFrame() {
    const uint8_t packet[12] = {'K', 'S', 'T', '1'};
    std::vector<uint8_t> sealed(KESTU_SECURE_MAX_DATAGRAM);
    sealed.resize(kestu_secure_seal(channel_.endpoint(), &channel_.server(), packet, sizeof packet, sealed.data()));
    EXPECT_EQ(sealed.size(), sizeof packet + 36) << "established";
    return Frame(port_, sealed);
  }
  bool closed() const { return tcp_.closed; }

  std::vector<uint8_t> codes;

 private:
  RelayPeer tcp_;
  kestu_test::RelayChannel channel_;
  uint16_t port_;
  std::vector<uint8_t> in_;
};

class Flood : public ::testing::Test {
 protected:
  void Start(testserver::Config config, int rooms = 1) {
    config.rooms = rooms;
    config.scene_count = 10;
    std::string error;
    server_ = testserver::create(config, &error);
    ASSERT_NE(server_, nullptr) << error;
  }
  void TearDown() override {
    peers_.clear();
    relays_.clear();
    relay_clients_.clear();
    testserver::destroy(server_);
  }

  RelayClient* NewRelayClient(const char* source) {
    relay_clients_.push_back(std::make_unique<RelayClient>(source, testserver::port(server_)));
    return relay_clients_.back().get();
  }

  Peer* NewPeer(const char* source = nullptr) {
    peers_.push_back(std::make_unique<Peer>(testserver::port(server_), source));
    return peers_.back().get();
  }

  // Advances the driven clock, updating the server and reading every peer.
  void Run(int64_t ms, int64_t step_ms = 4) {
    for (int64_t t = 0; t < ms; t += step_ms) {
      clock_.AdvanceMs(uint64_t(step_ms));
      testserver::update(server_, int64_t(clock_.ns / 1000000));
      for (auto& p : peers_) p->Receive();
      for (auto& r : relay_clients_) r->Receive();
    }
  }

  testserver::Counters Counters() const { return testserver::counters(server_); }

  // Runs on in steps of 100 ms, 3 s at most, until each client has its first LOGIN answered: on a busy machine the
  // server's key work drops some handshakes, which come again 200 ms later. True when all were answered.
  bool RunUntilAnswered(const std::vector<RelayClient*>& clients) {
    auto answered = [&] {
      return std::all_of(clients.begin(), clients.end(), [](auto* c) { return !c->codes.empty(); });
    };
    for (int i = 0; i < 30 && !answered(); ++i) Run(100);
    return answered();
  }

  // Connections from the address, in groups the listener's backlog holds.
  void Connect(const char* source, int count) {
    for (int i = 0; i < count; ++i) {
      relays_.push_back(std::make_unique<RelayPeer>(source, testserver::port(server_)));
      if (i % 16 == 15) Run(4);
    }
    Run(4);
  }

  kestu_test::FakeClock clock_;
  testserver::Server* server_ = nullptr;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::unique_ptr<RelayPeer>> relays_;
  std::vector<std::unique_ptr<RelayClient>> relay_clients_;
};

std::string Name(int i) {
  char name[17];
  snprintf(name, sizeof name, "Flood%05d", i);
  return name;
}

// The ith of many loopback addresses, each a site of its own, none of 127.0.0.x.
std::string Host(int i) { return "127.1." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200); }

TEST_F(Flood, ASourceLeavesAtMost256UnheldCharactersBehindInTenMinutes) {
  testserver::Config config;
  config.characters = 600;
  Start(config);
  Peer* flooder = NewPeer("127.0.0.1");
  flooder->Login(Name(0), 1);
  Run(100);
  ASSERT_EQ(flooder->results.size(), 1u) << "the handshake and the first login";

  // One session, 1,000 logins with fresh names; each withdraws the one before.
  for (int i = 1; i < 1000; ++i) {
    flooder->Login(Name(i), 1 + 2 * uint64_t(i));
    if (i % 50 == 0) Run(4);
  }
  Run(100);
  ASSERT_EQ(flooder->results.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(flooder->results[size_t(i)].code, i < 256 ? 0 : 5) << Name(i) << ": past 256, full for this source";
  }
  EXPECT_EQ(Counters().characters, 256u);
  EXPECT_EQ(Counters().tickets, 0u) << "each login withdrew the session's ticket before it";

  // A character the server keeps still logs in; a new name from the source still does not.
  flooder->Login(Name(7), 5001);
  flooder->Login(Name(1000), 5003);
  // Another address makes its own at once.
  Peer* other = NewPeer("127.0.0.2");
  other->Login("Newcomer", 1);
  Run(100);
  ASSERT_EQ(flooder->results.size(), 1002u);
  EXPECT_EQ(flooder->results[1000].code, 0);
  EXPECT_EQ(flooder->results[1000].character_id, flooder->results[7].character_id);
  EXPECT_EQ(flooder->results[1001].code, 5);
  ASSERT_EQ(other->results.size(), 1u);
  EXPECT_EQ(other->results[0].code, 0);

  // Ten minutes after they were made, the source's characters no longer count.
  Run(int64_t(9) * 60000, 1000);
  flooder->Login(Name(1001), 5005);
  Run(100);
  EXPECT_EQ(flooder->results.back().code, 5) << "nine minutes on";
  Run(61000, 1000);
  flooder->Login(Name(1002), 5007);
  Run(100);
  EXPECT_EQ(flooder->results.back().code, 0);
  EXPECT_EQ(Counters().characters, 258u);
}

TEST_F(Flood, AFullTableForgetsTheLeastRecentlyUsedCharacterNothingHolds) {
  testserver::Config config;
  config.characters = 4;
  config.login_required = true;
  Start(config);
  auto login = [&](Peer* p, const std::string& name) {
    p->LoginOrCreate(name, 2 * p->results.size() + 1);
    Run(100);
    EXPECT_FALSE(p->results.empty()) << name;
    return p->results.empty() ? kestu_msg_login_result{} : p->results.back();
  };
  Peer* keeper = NewPeer("127.0.0.3");
  Peer* a = NewPeer("127.0.0.1");
  Peer* c = NewPeer("127.0.0.4");
  const kestu_msg_login_result kept = login(keeper, "Keeper");  // held by its unused ticket
  login(a, "Amy1");
  login(a, "Amy2");
  const kestu_msg_login_result a3 = login(a, "Amy3");
  EXPECT_EQ(Counters().characters, 4u);

  // Each new name forgets the least recently used of those nothing holds.
  for (const char* name : {"Cal1", "Cal2", "Cal3"}) EXPECT_EQ(login(c, name).code, 0) << name;
  EXPECT_EQ(Counters().characters, 4u);
  EXPECT_EQ(login(a, "Amy3").character_id, a3.character_id) << "held by its ticket: kept";
  EXPECT_NE(login(a, "Amy1").character_id, 0u) << "made again";

  // The ticket's HELLO comes after all that churn and plays that character.
  keeper->Hello("keeper", kept.transfer_token);
  Run(100);
  EXPECT_EQ(keeper->welcomes, 1);
  EXPECT_TRUE(keeper->refusals.empty());
  Peer* again = NewPeer("127.0.0.3");
  EXPECT_EQ(login(again, "Keeper").code, 1) << "kept, and still the keeper's";

  // Every character held: a new name is refused, whatever the source.
  Peer* d = NewPeer("127.0.0.5");
  login(d, "Dan1");
  EXPECT_EQ(login(NewPeer("127.0.0.6"), "Eve1").code, 5);
  EXPECT_EQ(Counters().characters, 4u);
}

TEST_F(Flood, RelayPlayersCountAsTheirOwnAddresses) {
  Start(testserver::Config{});
  // Over the relay from 127.0.0.2, as many fresh names as the source may leave behind and more.
  RelayClient* flooder = NewRelayClient("127.0.0.2");
  for (int i = 0; i < 300; ++i) {
    flooder->Login(Name(i), 1 + 2 * uint64_t(i));
    Run(4);
  }
  Run(100);
  ASSERT_EQ(flooder->codes.size(), 300u);
  EXPECT_EQ(flooder->codes[255], 0);
  EXPECT_EQ(flooder->codes[256], 5);

  // Neither another relay player nor a peer at the relay's own address shares its count.
  RelayClient* relayed = NewRelayClient("127.0.0.3");
  relayed->Login("Relayed", 1);
  Peer* direct = NewPeer("127.0.0.1");
  direct->Login("Direct", 1);
  Run(100);
  EXPECT_EQ(relayed->codes, std::vector<uint8_t>{0});
  ASSERT_EQ(direct->results.size(), 1u);
  EXPECT_EQ(direct->results[0].code, 0);
}

TEST_F(Flood, FourThousandThinClientsFromOneAddressEachWithItsCharacterPlayThroughChurn) {
  testserver::Config config;
  config.players = 128;
  config.login_required = true;
  constexpr int kRooms = 32, kClients = kRooms * 128, kBatch = 64;
  Start(config, kRooms);
  auto thin = [](int i) { return "Thin" + std::to_string(i); };
  // Each client logs in as its own name into its own room, then says HELLO
  // with its ticket; in batches the server's socket takes at once. The
  // handshakes a pass has no time for come again; a 20 ms pass has time for
  // about 55.
  auto play = [&](const std::vector<std::pair<Peer*, int>>& group) {
    for (size_t k = 0; k < group.size(); ++k) {
      group[k].first->LoginOrCreate(thin(group[k].second), 1, uint32_t(1 + group[k].second % kRooms));
      if (k % kBatch == kBatch - 1) Run(20, 20);
    }
    auto answered = [&] {
      return std::all_of(group.begin(), group.end(), [](const auto& g) { return !g.first->results.empty(); });
    };
    for (int i = 0; i < 100 && !answered(); ++i) Run(200, 20);
    for (size_t k = 0; k < group.size(); ++k) {
      Peer* p = group[k].first;
      ASSERT_EQ(p->results.size(), 1u) << thin(group[k].second);
      ASSERT_EQ(p->results[0].code, 0) << thin(group[k].second);
      p->Hello("loadbot thin", p->results[0].transfer_token);
      if (k % kBatch == kBatch - 1) Run(4);
    }
    Run(40);
    for (const auto& [p, i] : group) ASSERT_EQ(p->welcomes, 1) << thin(i);
  };
  std::vector<std::pair<Peer*, int>> clients;
  for (int i = 0; i < kClients; ++i) clients.emplace_back(NewPeer("127.0.0.1"), i);
  play(clients);
  EXPECT_EQ(Counters().characters, uint64_t(kClients));

  // Churn: 600 leave, and fresh clients take their names back, the latest retired first.
  std::vector<std::pair<Peer*, int>> comers;
  for (int k = 0; k < 600; ++k) {
    clients[size_t(k) * 6].first->Bye();
    if (k % kBatch == kBatch - 1) Run(4);
  }
  Run(40);
  for (int k = 599; k >= 0; --k) comers.emplace_back(NewPeer("127.0.0.1"), k * 6);
  play(comers);
  EXPECT_EQ(Counters().sessions, uint64_t(kClients));
  EXPECT_EQ(Counters().characters, uint64_t(kClients)) << "every name came back: nothing new was made";
  EXPECT_EQ(Counters().refusals, 0u);
}

TEST_F(Flood, AnUnusedTicketExpiresAfterAMinute) {
  testserver::Config config;
  config.login_required = true;
  Start(config);
  Peer* prompt = NewPeer();
  Peer* late = NewPeer();
  prompt->Login("Prompt", 1);
  late->Login("Late", 1);
  Run(100);
  ASSERT_EQ(prompt->results.size(), 1u);
  ASSERT_EQ(late->results.size(), 1u);
  EXPECT_EQ(Counters().tickets, 2u);

  prompt->Hello("prompt", prompt->results[0].transfer_token);
  Run(100);
  EXPECT_EQ(prompt->welcomes, 1);
  EXPECT_EQ(Counters().tickets, 1u) << "a ticket is good for one HELLO";

  Run(59000, 100);
  EXPECT_EQ(Counters().tickets, 1u) << "59 s on";
  Run(2000, 100);
  EXPECT_EQ(Counters().tickets, 0u);
  late->Hello("late", late->results[0].transfer_token);
  Run(100);
  EXPECT_EQ(late->welcomes, 0);
  EXPECT_EQ(late->refusals, std::vector<uint8_t>{5}) << "an expired ticket is no login";
}

TEST_F(Flood, ARoomKeepsThirtyTwoDeviceTextsAndCountsTheRestTogether) {
  char path[] = "/tmp/kestu_flood_metrics_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  testserver::Config config;
  config.metrics = path;
  config.players = 40;  // more sessions than a scene room's own limit of 16
  Start(config);
  for (int i = 0; i < 40; ++i) NewPeer()->Hello("device " + std::to_string(i), 0);
  Run(1000);  // the handshakes a pass has no time for come again 200 ms later
  EXPECT_EQ(Counters().sessions, 40u);
  testserver::finish(server_);

  std::ifstream file(path);
  std::string line, room;
  while (std::getline(file, line)) {
    if (line.find("\"kind\":\"room\"") != std::string::npos) room = line;
  }
  unlink(path);
  size_t devices = 0;
  for (size_t at = room.find("{\"device\":"); at != std::string::npos; at = room.find("{\"device\":", at + 1)) {
    devices += 1;
  }
  EXPECT_EQ(devices, 33u) << room;
  EXPECT_NE(room.find("{\"device\":\"device 0\",\"clients\":1,"), std::string::npos) << room;
  EXPECT_NE(room.find("{\"device\":\"other devices\",\"clients\":8,"), std::string::npos) << room;
}

// Connections are capped per site once they settle: a site's newcomers
// beside its settling ones come in past its cap, which it gives up again a
// second on; past 256 a newcomer takes a connection of the largest site, or
// else the least recently active quiet one of anyone, never the playing
// client's; and connections nothing keeps close after 10 s.
TEST_F(Flood, RelayConnectionsAreCappedPerSiteAFullRelayTakesQuietOnesAndQuietOnesClose) {
  Start(testserver::Config{});
  Connect("127.0.0.2", 40);
  EXPECT_EQ(Counters().relays, 40u) << "the last 8 beside 32 in their first second";
  Run(1000 + testserver::kRelayExcessEveryMs, 20);
  EXPECT_EQ(Counters().relays, 32u);
  EXPECT_EQ(Counters().relay_taken_over, 8u);
  EXPECT_EQ(Counters().relay_refused, 0u);

  // A fresh client from another address is answered over the relay.
  kestu_netclient* fresh = kestu_netclient_create("127.0.0.1", testserver::port(server_), 1, 1, 1, "fresh");
  kestu_netclient_set_login(fresh, 1, 0, "Fresh", 5);
  kestu_netclient_set_tcp(fresh, testserver::port(server_), true, true);
  kestu_netclient_stats stats{};
  for (int i = 0; i < 1000 && stats.state != KESTU_NET_RUNNING; ++i) {
    Run(4);
    kestu_netclient_update(fresh, int64_t(clock_.ns / 1000000), 0);
    kestu_netclient_stats_get(&stats, fresh);
  }
  EXPECT_EQ(stats.state, uint32_t(KESTU_NET_RUNNING));
  EXPECT_TRUE(kestu_netclient_is_tcp(fresh));

  // Eight more addresses, 32 connections each: 289 in all, every one let in,
  // the last 33 each in place of another. The client's is live and stays.
  for (int host = 3; host <= 10; ++host) Connect(("127.0.0." + std::to_string(host)).c_str(), 32);
  EXPECT_EQ(Counters().relays, 256u);
  EXPECT_EQ(Counters().relay_taken_over, 8u + 33u);
  EXPECT_EQ(Counters().relay_refused, 0u);

  // Connections whose datagrams the secure layer never took close after 10 s; the client's stays.
  for (int i = 0; i < 110; ++i) {
    Run(100, 100);
    kestu_netclient_update(fresh, int64_t(clock_.ns / 1000000), 0);
  }
  EXPECT_EQ(Counters().relays, 1u);
  kestu_netclient_stats_get(&stats, fresh);
  EXPECT_EQ(stats.state, uint32_t(KESTU_NET_RUNNING));
  kestu_netclient_destroy(fresh);
}

// 256 connections from 8 addresses, each sending a whole frame every 5 s or
// so, held the relay for as long as they sent; so did one saved handshake
// resent every 8 s from 256 addresses, answered again from its slot at no cost
// to the sender. Now data the secure layer opens keeps a connection, a fresh
// handshake only in its first 10 s, and nothing else does; and a fresh client
// gets into a relay full of such connections.
TEST_F(Flood, OnlyOpenedDataKeepsARelayConnectionAndAFreshHandshakeOnlyAtFirst) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  const std::vector<uint8_t> saved = Frame(port, Ksti(port));
  enum Sends { kTheFrame, kFreshHandshakes, kLogins };
  const struct {
    const char* name;
    Sends sends;
    std::vector<uint8_t> frame;
    int64_t open_until_ms;  // looked at 13.5 s and 22.5 s on
  } kinds[] = {
      {"an empty frame", kTheFrame, Frame(port, {}), 10000},
      {"a frame of 5 bytes", kTheFrame, Frame(port, {'K', 'S', 'T', 'I', 1}), 10000},
      {"data of a session the server does not know", kTheFrame, Frame(port, std::vector<uint8_t>(64, 'K')), 10000},
      {"one saved handshake, answered again from its slot", kTheFrame, saved, 10000},
      {"fresh handshakes", kFreshHandshakes, {}, 19000},
      {"a client's logins", kLogins, {}, 100000},
  };
  // 32 connections of each kind, from an address of its own, sending every 4.5 s.
  std::vector<std::pair<size_t, RelayPeer*>> peers;  // kind, connection
  std::vector<RelayClient*> clients;
  for (size_t k = 0; k < std::size(kinds); ++k) {
    const std::string host = "127.0.0." + std::to_string(2 + k);
    if (kinds[k].sends == kLogins) {
      for (int i = 0; i < 32; ++i) clients.push_back(NewRelayClient(host.c_str()));
      continue;
    }
    Connect(host.c_str(), 32);
    for (size_t i = relays_.size() - 32; i < relays_.size(); ++i) peers.emplace_back(k, relays_[i].get());
  }
  auto send_all = [&](int round) {
    for (size_t i = 0; i < peers.size(); ++i) {
      const auto& [k, peer] = peers[i];
      peer->Read();
      if (!peer->closed) peer->Write(kinds[k].sends == kFreshHandshakes ? Frame(port, Ksti(port)) : kinds[k].frame);
      if (i % 8 == 7) Run(4);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      clients[i]->Login(Name(int(i)), 1 + 2 * uint64_t(round));
      if (i % 8 == 7) Run(4);
    }
  };
  auto look = [&](int64_t at_ms) {
    for (const auto& [k, peer] : peers) {
      peer->Read();
      EXPECT_EQ(peer->closed, at_ms > kinds[k].open_until_ms) << kinds[k].name << ", at " << at_ms << " ms";
    }
  };
  // A pass's key work is bounded in wall time, so a slow build answers some
  // first handshakes only later: those are sent again at once, as a client
  // would, rather than at the next round, whose answer would keep them longer.
  auto answer_first = [&]() {
    std::vector<bool> answered(peers.size());
    int64_t spent = 0;
    for (bool all = false; !all && spent < 2000; spent += 100) {
      Run(100);
      all = true;
      for (size_t i = 0; i < peers.size(); ++i) {
        const auto& [k, peer] = peers[i];
        const bool handshake = kinds[k].sends == kFreshHandshakes || kinds[k].frame == saved;
        if (!handshake || answered[i]) continue;
        answered[i] = !peer->Read().empty();
        if (answered[i] || peer->closed) continue;
        all = false;
        peer->Write(kinds[k].sends == kFreshHandshakes ? Frame(port, Ksti(port)) : kinds[k].frame);
      }
    }
    return spent;
  };
  const int64_t kEvery = 4500, kSending = (int64_t(peers.size() + clients.size()) / 8) * 4;
  for (int round = 0; round < 5; ++round) {
    send_all(round);
    const int64_t spent = round == 0 ? answer_first() : 0;
    Run(kEvery - kSending - spent, 100);
    if (round == 2) look(3 * kEvery);
  }
  look(5 * kEvery);
  EXPECT_EQ(Counters().relays, clients.size());

  // 256 addresses, one connection each, each sending the one saved handshake.
  relays_.clear();
  relay_clients_.clear();
  Run(100);
  ASSERT_EQ(Counters().relays, 0u);
  for (int i = 0; i < 256; ++i) {
    relays_.push_back(std::make_unique<RelayPeer>(Host(i).c_str(), port));
    relays_.back()->Write(saved);
    if (i % 16 == 15) Run(4);
  }
  Run(100);
  // A pass's key work is bounded in wall time, so a slow build answers some
  // only later: they send again, as a client would, until each is answered,
  // and the 10 s they are kept count from the last answer.
  std::vector<bool> answered(relays_.size());
  for (int round = 0; round < 50 && std::count(answered.begin(), answered.end(), true) < 256; ++round) {
    for (size_t i = 0; i < relays_.size(); ++i) {
      if (answered[i]) continue;
      answered[i] = !relays_[i]->Read().empty();
      if (!answered[i] && round > 0) relays_[i]->Write(saved);
    }
    Run(100);
  }
  ASSERT_EQ(std::count(answered.begin(), answered.end(), true), 256);
  ASSERT_EQ(Counters().relays, 256u);
  // A fresh client takes the least recently active and logs in.
  const uint64_t given_up = Counters().relay_taken_over;
  RelayClient* fresh = NewRelayClient("127.0.0.21");
  fresh->Login("Fresh", 1);
  Run(100);
  EXPECT_EQ(fresh->codes, std::vector<uint8_t>{0});
  EXPECT_EQ(Counters().relay_taken_over, given_up + 1);
  EXPECT_EQ(Counters().relays, 256u);
  // Resent at 8 s and answered again from their slots, the others close 10 s
  // after their first answer; the client, logging in every 4 s, stays.
  Run(3800, 100);
  fresh->Login("Fresh", 3);
  Run(4000, 100);
  fresh->Login("Fresh", 5);
  for (auto& r : relays_) {
    r->Read();
    if (!r->closed) r->Write(saved);
  }
  Run(2300, 100);
  EXPECT_EQ(Counters().relays, 1u);
  EXPECT_EQ(fresh->codes, (std::vector<uint8_t>{0, 0, 0}));
}

// 300 addresses that open a connection again as soon as it closes kept every
// fresh client out of a full relay. Now a newcomer whom max-min sharing gives
// nothing takes the least recently active connection of anyone that is not
// live, a settling one only when all of them settle: a flood of silent
// newcomers takes its own, never a player's nor that of a client whose
// handshake was answered in the last second.
TEST_F(Flood, NewcomersToAFullRelayTakeQuietConnectionsNeverALiveOrSettlingOne) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  RelayClient* player = NewRelayClient("127.0.0.2");
  player->Login("Player", 1);
  Run(100);
  ASSERT_EQ(player->codes, std::vector<uint8_t>{0});
  RelayPeer settling("127.0.0.3", port);
  Run(4);
  settling.Write(Frame(port, Ksti(port)));
  Run(4);
  int next = 0;
  // Newcomers from addresses of their own; the connections the server closed are let go.
  auto come = [&](int count) {
    for (int i = 0; i < count; ++i) {
      relays_.push_back(std::make_unique<RelayPeer>(Host(next++).c_str(), port));
      if (i % 16 == 15) Run(4);
    }
    Run(4);
    for (auto& r : relays_) r->Read();
    relays_.erase(std::remove_if(relays_.begin(), relays_.end(), [](const auto& r) { return r->closed; }),
                  relays_.end());
  };
  come(254);
  ASSERT_EQ(Counters().relays, 256u);

  come(300);
  EXPECT_EQ(Counters().relay_taken_over, 300u);
  EXPECT_EQ(Counters().relay_refused, 0u);
  settling.Read();
  EXPECT_FALSE(settling.closed) << "settling";

  // A second on, the handshake's connection has been quiet longest: the next newcomer takes it.
  Run(1000);
  come(300);
  settling.Read();
  EXPECT_TRUE(settling.closed) << "quiet for a second after its handshake";
  player->Login("Player", 3);
  Run(100);
  EXPECT_EQ(player->codes, (std::vector<uint8_t>{0, 0})) << "live: never taken";
  EXPECT_EQ(Counters().relays, 256u);
}

// A peer of a newcomer's address that opens connections as fast as the
// server accepts turned over as many of its site's places in one loop as
// the backlog held, 128, between the newcomer's answer and the read of its
// first data in the next loop. A loop accepts 32; the rest wait their turn.
TEST_F(Flood, ALoopAcceptsAtMostThirtyTwoConnections) {
  Start(testserver::Config{});
  for (int i = 0; i < 100; ++i) relays_.push_back(std::make_unique<RelayPeer>("127.0.0.2", testserver::port(server_)));
  for (uint64_t loop = 1; loop <= 4; ++loop) {
    Run(4);
    EXPECT_EQ(Counters().relay_connections, std::min<uint64_t>(32 * loop, 100)) << "after loop " << loop;
  }
}

// Connections held from many addresses, each opened again as soon as the
// server closes it, as a flood would. Opened 16 at a time, each group
// followed by a step of the server, so that the listener's backlog holds them.
class Holders {
 public:
  Holders(uint16_t port, std::function<void()> step) : port_(port), step_(std::move(step)) {}
  void Open(const std::string& host) {
    hosts_.push_back(host);
    peers_.push_back(std::make_unique<RelayPeer>(host.c_str(), port_));
    if (peers_.size() % 16 == 0) step_();
  }
  // Reads every connection and opens again those the server closed; how many it opened.
  int Reopen() {
    int reopened = 0;
    for (size_t i = 0; i < peers_.size(); ++i) {
      peers_[i]->Read();
      if (!peers_[i]->closed) continue;
      peers_[i] = std::make_unique<RelayPeer>(hosts_[i].c_str(), port_);
      if (++reopened % 16 == 0) step_();
    }
    return reopened;
  }
  std::vector<std::unique_ptr<RelayPeer>>& peers() { return peers_; }

 private:
  uint16_t port_;
  std::function<void()> step_;
  std::vector<std::string> hosts_;
  std::vector<std::unique_ptr<RelayPeer>> peers_;
};

// One session's data sent down 256 connections from 8 addresses kept all of
// them live, and a newcomer found the relay full of live connections. Now a
// session keeps only the connection its data came by last: the rest are
// quiet, a newcomer takes one and plays, and the flood reopening what was
// taken takes its own.
TEST_F(Flood, OneSessionKeepsOneRelayConnectionAndANewcomerPlaysBesideItsFlood) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  RelayClient* session = NewRelayClient("127.0.0.3");
  session->Login("Holder", 1);
  Run(100);
  ASSERT_EQ(session->codes, std::vector<uint8_t>{0});
  Holders flood(port, [&] { Run(4); });
  for (int i = 0; i < 255; ++i) flood.Open("127.0.0." + std::to_string(3 + (i + 1) / 32));
  Run(4);
  ASSERT_EQ(Counters().relays, 256u);
  auto keep_all = [&]() {
    int k = 0;
    for (auto& peer : flood.peers()) {
      peer->Read();
      if (!peer->closed) peer->Write(session->SealedFrame());
      if (++k % 16 == 0) Run(4);
    }
    Run(4);
  };
  keep_all();
  Run(1500);
  keep_all();
  RelayClient* newcomer = NewRelayClient("127.0.0.20");
  newcomer->Login("Newcomer", 1);
  Run(100);
  EXPECT_EQ(newcomer->codes, std::vector<uint8_t>{0});
  EXPECT_FALSE(newcomer->closed());
  // The flood opens again what was taken and keeps sending; the newcomer is still in 4 s on.
  for (int round = 0; round < 2; ++round) {
    EXPECT_LE(flood.Reopen(), 1);
    keep_all();
    Run(2000);
  }
  newcomer->Login("Newcomer", 3);
  Run(100);
  EXPECT_EQ(newcomer->codes, (std::vector<uint8_t>{0, 0}));
  EXPECT_FALSE(newcomer->closed());
}

// Max-min sharing took from the site holding the most, live or not: 300
// addresses that only reconnect cut 32 relay players behind one address to a
// few. Now a live connection is never taken, by any rule.
TEST_F(Flood, NewcomersFromManyAddressesNeverTakeALivePlayersConnection) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  std::vector<RelayClient*> players;
  for (int i = 0; i < 32; ++i) {
    players.push_back(NewRelayClient("127.0.0.2"));
    players.back()->Login(Name(i), 1);
    if (i % 8 == 7) Run(4);
  }
  ASSERT_TRUE(RunUntilAnswered(players));
  Holders flood(port, [&] { Run(4); });
  for (int i = 0; i < 224 + 300; ++i) flood.Open(Host(i));
  Run(4);
  for (int round = 0; round < 3; ++round) {
    flood.Reopen();
    Run(500);
  }
  for (int i = 0; i < 32; ++i) players[size_t(i)]->Login(Name(i), 3);
  Run(100);
  for (int i = 0; i < 32; ++i) {
    EXPECT_FALSE(players[size_t(i)]->closed()) << i;
    EXPECT_EQ(players[size_t(i)]->codes, (std::vector<uint8_t>{0, 0})) << i;
  }
}

// A peer behind the players' own address held their site's share with
// connections that carry nobody, and the players were refused at the site's
// cap. Now at its cap a site's newcomer takes the least recently active of
// its own site's connections that is not live: the players get in and stay
// while the peer opens again at once every connection it loses.
TEST_F(Flood, AtItsSitesCapANewcomerTakesItsOwnSitesQuietConnection) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  Holders junk(port, [&] { Run(4); });
  for (int i = 0; i < 32; ++i) {
    junk.Open("127.0.0.2");
    junk.peers().back()->Write(Frame(port, {'K'}));
  }
  Run(1500);
  std::vector<RelayClient*> players;
  for (int i = 0; i < 32; ++i) {
    players.push_back(NewRelayClient("127.0.0.2"));
    players.back()->Login(Name(i), 1);
    Run(4);
    junk.Reopen();
    Run(4);
  }
  for (int i = 0; i < 10; ++i) {
    junk.Reopen();
    Run(400);
  }
  for (int i = 0; i < 32; ++i) players[size_t(i)]->Login(Name(i), 3);
  Run(100);
  for (int i = 0; i < 32; ++i) {
    EXPECT_FALSE(players[size_t(i)]->closed()) << i;
    EXPECT_EQ(players[size_t(i)]->codes, (std::vector<uint8_t>{0, 0})) << i;
  }
  EXPECT_EQ(Counters().relays, 32u);
}

// A peer behind the client's own address held 32 connections with a byte
// each and opened each again as soon as it closed. The client's handshake
// went down a new connection only at its next resend, 200 ms on, and the
// peer's chain of reopenings took the connection before that. Now the
// handshake leaves with the connection's open, and a site's newcomer takes
// none of its own that settle.
TEST_F(Flood, AClientGetsInBesideAPeerAtItsAddressThatReopensAtOnce) {
  testserver::Config config;
  config.ignore_udp = true;
  Start(config);
  const uint16_t port = testserver::port(server_);
  Holders junk(port, [&] { Run(4); });
  auto reopen = [&] {
    junk.Reopen();
    for (auto& peer : junk.peers()) {
      if (!peer->closed) peer->Write(Frame(port, {'K'}));
    }
  };
  for (int i = 0; i < 32; ++i) junk.Open("127.0.0.1");
  reopen();
  Run(1500);
  kestu_netclient* client = kestu_netclient_create("127.0.0.1", port, 1, 1, 1, "beside");
  kestu_netclient_set_login(client, 1, 0, "Beside", 6);
  kestu_netclient_set_tcp(client, port, true, false);
  testing::internal::CaptureStdout();
  // The peer opens again each connection the server closed a millisecond later.
  kestu_netclient_stats stats{};
  int64_t running_for = 0;
  for (int i = 0; i < 10000 && running_for < 4000; ++i) {
    Run(1, 1);
    kestu_netclient_update(client, int64_t(clock_.ns / 1000000), 0);
    kestu_netclient_stats_get(&stats, client);
    running_for = stats.state == KESTU_NET_RUNNING ? running_for + 1 : 0;
    reopen();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(kestu_netclient_is_tcp(client));
  EXPECT_EQ(running_for, 4000) << "state " << stats.state << ", relay closed " << int(stats.relay_closed) << " times";
  kestu_netclient_destroy(client);
}

// A peer behind the players' address that sent a fresh handshake down each
// of its connections every 0.8 s, and opened each again as soon as it closed,
// held the places the players left: an answer kept a connection settling,
// and its own site's newcomers never took a settling one. Now only the first
// answer settles a connection, for a second; past that, without data, it is
// its own site's to take, and a newcomer whose site is full of settling
// connections comes in beside them.
TEST_F(Flood, NewcomersGetInBesideAPeerAtTheirAddressThatHandshakesAgainAndAgain) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  std::vector<RelayClient*> players;
  for (int i = 0; i < 24; ++i) {
    players.push_back(NewRelayClient("127.0.0.2"));
    players.back()->Login(Name(i), 1);
    if (i % 8 == 7) Run(4);
  }
  ASSERT_TRUE(RunUntilAnswered(players));
  Holders peer(port, [&] { Run(4); });
  std::vector<int64_t> next_handshake;
  auto handshake = [&](int64_t now) {
    int k = 0;
    for (size_t i = 0; i < peer.peers().size(); ++i) {
      RelayPeer& x = *peer.peers()[i];
      if (x.closed || now < next_handshake[i]) continue;
      x.Write(Frame(port, Ksti(port)));
      next_handshake[i] = now + 800;
      if (++k % 16 == 0) Run(4);
    }
  };
  for (int i = 0; i < 32; ++i) {
    peer.Open("127.0.0.2");
    next_handshake.push_back(0);
  }
  int64_t now = 0;
  uint64_t logins = 1;
  auto run = [&](int64_t ms) {
    for (int64_t t = 0; t < ms; t += 20) {
      // The players play on: a LOGIN a second, each answered.
      if (now % 1000 == 0) {
        logins += 1;
        for (int i = 0; i < 24; ++i) players[size_t(i)]->Login(Name(i), 2 * logins - 1);
      }
      handshake(now);
      Run(20);
      now += 20;
      for (size_t i = 0; i < peer.peers().size(); ++i) {
        peer.peers()[i]->Read();
        if (peer.peers()[i]->closed) next_handshake[i] = now;
      }
      peer.Reopen();
      for (auto& p : players) p->Receive();
    }
  };
  run(3000);
  int in = 0;
  for (int n = 0; n < 10; ++n) {
    RelayClient* newcomer = NewRelayClient("127.0.0.2");
    newcomer->Login("Newcomer" + std::to_string(n), 1);
    run(1000);
    newcomer->Login("Newcomer" + std::to_string(n), 3);
    run(1000);
    in += !newcomer->closed() && newcomer->codes == std::vector<uint8_t>{0, 0} ? 1 : 0;
  }
  EXPECT_EQ(in, 10) << "newcomers from the players' address in, and still answered a second on";
  run(100);
  for (int i = 0; i < 24; ++i) {
    EXPECT_FALSE(players[size_t(i)]->closed()) << i;
    EXPECT_EQ(players[size_t(i)]->codes.size(), logins) << i;
  }
}

// A peer that saw a player's datagrams sent a copy of each down its own
// connection. A copy passed on before the original opened and moved the
// session's mark; the player's connection, kept by the mark alone, closed
// 10 s after its accept. And a copy read in the same pass as its original
// went first whenever its connection's turn came first. Now a connection
// stays open on its own data and takes the mark back with its session's next
// datagram, and a pass passes on data marked elsewhere last.
TEST_F(Flood, ACopyOfAPlayersDatagramsClosesNothing) {
  Start(testserver::Config{});
  RelayClient* player = NewRelayClient("127.0.0.2");
  player->Login("Copied", 1);
  Run(100);
  ASSERT_EQ(player->codes, std::vector<uint8_t>{0});
  RelayPeer copier("127.0.0.5", testserver::port(server_));
  // Each second in turn: the copy written first but read in the same pass as the original, which has the mark; the
  // copy a pass before the original, so that it opens, moves the mark and the original is refused as a replay; the
  // original first.
  for (int round = 1; round <= 45; ++round) {
    const std::vector<uint8_t> frame = player->LoginFrame("Copied", 1 + 2 * uint64_t(round));
    if (round % 3 == 1) {
      copier.Write(frame);
      player->Write(frame);
    } else if (round % 3 == 2) {
      copier.Write(frame);
      Run(20);
      player->Write(frame);
    } else {
      player->Write(frame);
      Run(20);
      copier.Write(frame);
    }
    Run(980, 20);
    copier.Read();
    ASSERT_FALSE(player->closed()) << "round " << round;
  }
  EXPECT_EQ(player->codes.size(), 1u + 30u) << "answered whenever its own was read no later than the copy";
}

// One address holding connections that send nothing, each closed 0.9 s after
// its connect and opened again at once, held every place the players left,
// as places that never settle are not counted against its site; and its next
// connection took a newcomer's from another address by the rule for quiet
// ones, 16 ms after it came in. Now no site takes a place from a smaller one,
// and a newcomer from the peer's own address takes the oldest of that
// address's places, the youngest of them itself.
TEST_F(Flood, AClientGetsInBesideAnAddressHoldingPlacesThatNeverSettle) {
  const struct {
    const char* name;
    const char* flood;  // the peer's address; the client's is 127.0.0.1
    bool handshakes;    // a fresh handshake down each connection at its open
  } cases[] = {
      {"from another address", "127.0.0.9", false},
      {"from the client's own address, a fresh handshake each", "127.0.0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::Config config;
    config.ignore_udp = true;
    Start(config);
    const uint16_t port = testserver::port(server_);
    const std::vector<uint8_t> ksti = Frame(port, Ksti(port));
    struct Held {
      std::unique_ptr<RelayPeer> peer;
      int64_t opened;
    };
    std::vector<Held> flood(300);
    int64_t now = 0;
    // Reads every connection, closes those 0.9 s old and opens again at once what is closed.
    auto churn = [&] {
      int opened = 0;
      for (Held& h : flood) {
        if (h.peer != nullptr) h.peer->Read();
        if (h.peer != nullptr && !h.peer->closed && now - h.opened < 900) continue;
        h.peer.reset();
        h.peer = std::make_unique<RelayPeer>(c.flood, port);
        h.opened = now;
        if (c.handshakes) h.peer->Write(ksti);
        if (++opened % 16 == 0) Run(1, 1);
      }
    };
    // The peer looks at its connections every 10 ms.
    for (int i = 0; i < 1000; ++i, ++now) {
      if (now % 10 == 0) churn();
      Run(1, 1);
    }
    ASSERT_EQ(Counters().relays, 256u);
    kestu_netclient* client = kestu_netclient_create("127.0.0.1", port, 1, 1, 1, "beside");
    kestu_netclient_set_login(client, 1, 0, "Beside", 6);
    kestu_netclient_set_tcp(client, port, true, true);
    testing::internal::CaptureStdout();
    kestu_netclient_stats stats{};
    int64_t running_for = 0;
    for (int i = 0; i < 10000 && running_for < 1000; ++i, ++now) {
      Run(1, 1);
      kestu_netclient_update(client, int64_t(clock_.ns / 1000000), 0);
      kestu_netclient_stats_get(&stats, client);
      running_for = stats.state == KESTU_NET_RUNNING ? running_for + 1 : 0;
      if (now % 10 == 0) churn();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(running_for, 1000) << "state " << stats.state << ", relay closed " << int(stats.relay_closed) << " times";
    kestu_netclient_destroy(client);
    flood.clear();
    testserver::destroy(server_);
    server_ = nullptr;
  }
}

// A stream of frames down a relay connection held the dispatcher: every frame
// was passed on at once, each handshake a key exchange, and what the server's
// port could not take piled up behind. Now a pass passes on at most 32 frames
// a connection and 16 handshakes a site, and drops the rest.
TEST_F(Flood, APassPassesOnABoundedShareOfEachConnectionAndDropsTheRest) {
  const struct {
    const char* name;
    bool handshakes;
    std::vector<const char*> connections;  // their addresses, each writing 100 frames at once
    uint64_t passed;
  } cases[] = {
      {"frames from one connection", false, {"127.0.0.2"}, 32},
      {"handshakes from one connection", true, {"127.0.0.2"}, 16},
      {"handshakes from two connections of one site", true, {"127.0.0.2", "127.0.0.2"}, 16},
      {"handshakes from two sites", true, {"127.0.0.2", "127.0.0.3"}, 32},
  };
  for (const auto& c : cases) {
    Start(testserver::Config{});
    const uint16_t port = testserver::port(server_);
    const std::vector<uint8_t> frame = Frame(port, c.handshakes ? Ksti(port) : std::vector<uint8_t>(64, 'K'));
    std::vector<uint8_t> stream;
    for (int i = 0; i < 100; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    for (const char* address : c.connections) Connect(address, 1);
    const uint64_t before = Counters().datagrams_in;
    for (auto& r : relays_) r->Write(stream);
    Run(4);
    EXPECT_EQ(Counters().datagrams_in - before, c.passed) << c.name;
    EXPECT_EQ(Counters().relay_dropped, 100 * c.connections.size() - c.passed) << c.name;
    Run(100);
    EXPECT_EQ(Counters().datagrams_in - before, c.passed) << c.name << ": nothing was kept for later";
    TearDown();
    server_ = nullptr;
  }
}

// A pass reads at most 64 KiB of a connection; the rest waits in the kernel
// for the next pass, so a stream of small frames neither holds the dispatcher
// nor is dropped unread.
TEST_F(Flood, APassReadsAtMost64KiBOfAConnection) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  Connect("127.0.0.2", 1);
  // 12,288 frames of 8 bytes: 96 KiB, which the server's port ignores.
  const std::vector<uint8_t> frame = Frame(port, {'K', 'S', 'T', 'D'});
  std::vector<uint8_t> stream;
  for (int i = 0; i < 12288; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
  relays_.back()->Write(stream);
  // Each frame read is passed on or dropped.
  auto read = [&] {
    const testserver::Counters c = Counters();
    return c.datagrams_in + c.relay_dropped;
  };
  for (uint64_t expected : {8192u, 4096u, 0u}) {
    const uint64_t before = read();
    Run(4);
    EXPECT_EQ(read() - before, expected);
  }
}

TEST_F(Flood, RelayFramesPassAsTheyArriveAndAnOversizedOneEndsTheConnection) {
  Start(testserver::Config{});
  const uint16_t port = testserver::port(server_);
  const std::vector<uint8_t> ksti = Ksti(port);

  // A handshake frame in three pieces: the answer comes once it is whole.
  Connect("127.0.0.1", 1);
  RelayPeer& relay = *relays_.back();
  std::vector<uint8_t> frame = Frame(port, ksti);
  relay.Write({frame.begin(), frame.begin() + 3});
  Run(20);
  relay.Write({frame.begin() + 3, frame.begin() + 30});
  Run(20);
  EXPECT_TRUE(relay.Read().empty());
  relay.Write({frame.begin() + 30, frame.end()});
  Run(20);
  std::vector<uint8_t> answer = relay.Read();
  ASSERT_EQ(answer.size(), 4u + 60u);
  EXPECT_EQ(std::string(answer.begin() + 4, answer.begin() + 8), "KSTR");

  // A frame longer than any datagram the server reads is never held.
  relay.Write({uint8_t(port), uint8_t(port >> 8), 0x05, 0x08});
  Run(20);
  relay.Read();
  EXPECT_TRUE(relay.closed);
  EXPECT_EQ(Counters().relays, 0u);
}

// A frame trickled in a byte a second kept its connection from going idle and
// held a slot for hours; now a frame must be whole 5 s after its first byte.
// The clock starts anew with each frame, so a slow but whole frame passes.
TEST_F(Flood, AFrameNotWholeFiveSecondsAfterItsFirstByteEndsItsConnection) {
  Start(testserver::Config{});
  // A handshake the server answers, so that each whole frame keeps its connection.
  const std::vector<uint8_t> frame = Frame(testserver::port(server_), Ksti(testserver::port(server_)));
  Connect("127.0.0.1", 2);
  RelayPeer& trickle = *relays_[0];
  RelayPeer& slow = *relays_[1];

  slow.Write({frame.begin(), frame.begin() + 10});
  for (int second = 0; second < 5; ++second) {
    trickle.Write({frame[size_t(second)]});
    Run(900, 100);
    EXPECT_EQ(Counters().relays, 2u) << second;
    if (second == 4) {
      // The rest of the first frame and the start of the next, 4.5 s after the first byte.
      std::vector<uint8_t> rest(frame.begin() + 10, frame.end());
      rest.insert(rest.end(), frame.begin(), frame.begin() + 3);
      slow.Write(rest);
    }
    Run(100, 100);
  }
  Run(200, 100);
  trickle.Read();
  EXPECT_TRUE(trickle.closed) << "a frame begun 5.2 s ago is not whole";
  EXPECT_EQ(Counters().relays, 1u);

  Run(3800, 100);
  slow.Write({frame.begin() + 3, frame.end()});
  Run(2000, 100);
  slow.Read();
  EXPECT_FALSE(slow.closed) << "each frame was whole within 5 s of its first byte";
  EXPECT_EQ(Counters().relays, 1u);
}

// Every connection may hold what waits to be sent while its peer reads
// slowly, but a peer that stops reading is closed past its share: 64 MiB over
// the open connections, 256 KiB each when all 256 are open (it was 4 MiB each,
// 1 GiB in all).
TEST_F(Flood, APeerThatStopsReadingIsClosedPastItsShareOfTheQueue) {
  Start(testserver::Config{});
  for (int host = 3; host <= 10; ++host) Connect(("127.0.0." + std::to_string(host)).c_str(), 32);
  ASSERT_EQ(Counters().relays, 256u);
  testserver::RelayConnection* stalled = server_->relays.back().get();
  kestu_addr relay_socket;
  kestu_addr_resolve(&relay_socket, "127.0.0.1", kestu_udp_port(&stalled->udp));

  // The server's own port answers it, as the game does, and its peer never reads.
  const std::vector<uint8_t> datagram(1000, 1);
  size_t most = 0;
  for (int round = 0; round < 4000 && Counters().relays == 256; ++round) {
    for (int i = 0; i < 200; ++i) kestu_udp_send(&server_->udp, &relay_socket, datagram.data(), datagram.size());
    Run(4);
    if (Counters().relays == 256) most = std::max(most, stalled->out.size());
  }
  EXPECT_EQ(Counters().relays, 255u) << "the stalled connection is closed, the others stay";
  EXPECT_LE(most, size_t(256) << 10);
}

// A relay socket passes on only what the server's own address and port send:
// another host that learns the socket's port, even sending from the server's
// port number, reaches no player.
TEST_F(Flood, ARelaySocketPassesOnOnlyTheServersDatagrams) {
  Start(testserver::Config{});
  Connect("127.0.0.3", 1);
  ASSERT_EQ(Counters().relays, 1u);
  kestu_addr relay_socket, stranger_at;
  kestu_addr_resolve(&relay_socket, "127.0.0.1", kestu_udp_port(&server_->relays.back()->udp));
  kestu_addr_resolve(&stranger_at, "127.0.0.2", testserver::port(server_));
  kestu_udp stranger;
  ASSERT_TRUE(kestu_udp_open_at(&stranger, &stranger_at));
  const std::vector<uint8_t> datagram(100, 7);
  const struct {
    kestu_udp* from;
    size_t bytes;  // what the player reads: the datagram behind a 4-byte frame header, or nothing
  } cases[] = {{&stranger, 0}, {&server_->udp, 4 + datagram.size()}};
  for (const auto& c : cases) {
    kestu_udp_send(c.from, &relay_socket, datagram.data(), datagram.size());
    Run(8);
    EXPECT_EQ(relays_.back()->Read().size(), c.bytes) << (c.from == &stranger ? "from a stranger" : "from the server");
  }
  kestu_udp_close(&stranger);
}

// With no descriptor left, accept fails at once while the connection waits:
// the listener rests 100 ms instead of waking the loop for ever, and the
// waiting connections are taken once descriptors are free again.
TEST_F(Flood, AcceptRestsWhileDescriptorsRunOutThenTakesThePendingConnections) {
  Start(testserver::Config{});
  for (int i = 0; i < 3; ++i) relays_.push_back(std::make_unique<RelayPeer>("127.0.0.2", testserver::port(server_)));
  auto watched = [this] {
    std::vector<plat_pollfd> entries;
    testserver::relay_poll_entries(server_, &entries);
    return std::any_of(entries.begin(), entries.end(),
                       [this](const plat_pollfd& e) { return e.socket == server_->listener; });
  };
  EXPECT_TRUE(watched());

  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit exhausted = limit;
  exhausted.rlim_cur = rlim_t(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
  Run(4);
  const bool rested = !watched();
  Run(80);
  const bool still_rested = !watched();
  const uint64_t taken = Counters().relays;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_TRUE(rested);
  EXPECT_TRUE(still_rested);
  EXPECT_EQ(taken, 0u);

  Run(40);
  EXPECT_TRUE(watched());
  EXPECT_EQ(Counters().relays, 3u);
}

}  // namespace
