// The test server and the library's net client stepped together on one fake
// clock over loopback: the dispatcher's passes, and the whole session from
// login to lockstep, with the client's own hashes checked against the
// server's rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "tests/net/net_test_support.h"
#include "tests/testserver/handshakes.h"
#include "tests/testserver/secure_peer.h"
#include "tests/testserver/server_internal.h"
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

// A client by hand that sends the packets a test builds and answers every
// snapshot chunk as the net client does, counting what arrives by message type.
class RawClient : public kestu_test::SecurePeer {
 public:
  using SecurePeer::SecurePeer;

  // One packet of `copies` messages, each added by `add`.
  template <typename Add>
  size_t Send(int copies, Add add) {
    uint8_t buffer[1164];
    kestu_packet p;
    kestu_packet_begin(&p, buffer, sizeof buffer, token);
    for (int i = 0; i < copies; ++i) EXPECT_EQ(add(&p), 1) << i;
    EXPECT_GT(SendSealed(buffer, p.length), 0);
    return p.length;
  }

  void Receive() {
    ForEachMessage([&](uint8_t type, const uint8_t* payload, size_t length) {
      received[type] += 1;
      kestu_msg_welcome w;
      kestu_msg_snapshot c;
      kestu_msg_transfer t;
      kestu_msg_transfer_denied d;
      if (type == KESTU_MSG_WELCOME && kestu_msg_read_welcome(payload, length, &w)) welcome = w;
      if (type == KESTU_MSG_SNAPSHOT && kestu_msg_read_snapshot(payload, length, &c)) Chunk(c);
      if (type == KESTU_MSG_REFUSE && !kestu_msg_read_refuse(payload, length, &refused)) refused = 0;
      if (type == KESTU_MSG_TRANSFER && kestu_msg_read_transfer(payload, length, &t)) transfer = t;
      if (type == KESTU_MSG_TRANSFER_DENIED && kestu_msg_read_transfer_denied(payload, length, &d)) denied = d;
    });
  }

  uint64_t token = 0;
  kestu_msg_welcome welcome{};
  uint8_t refused = 0;  // the last REFUSE's reason
  kestu_msg_transfer transfer{};
  kestu_msg_transfer_denied denied{};
  std::map<uint8_t, int> received;
  uint32_t chunks = 0, leading = 0;
  bool ack = true;                      // answer every chunk with the leading count held
  std::vector<uint32_t> chunk_indices;  // every chunk that arrived, in order
  uint64_t snapshot_id() const { return snapshot_id_; }

 private:
  void Chunk(const kestu_msg_snapshot& c) {
    if (c.snapshot_id != snapshot_id_ || c.chunk_count != held_.size()) {
      snapshot_id_ = c.snapshot_id;
      held_.assign(c.chunk_count, false);
      leading = 0;
    }
    chunks = c.chunk_count;
    chunk_indices.push_back(c.chunk_index);
    if (c.chunk_index < held_.size()) held_[c.chunk_index] = true;
    while (leading < held_.size() && held_[leading]) ++leading;
    if (ack) Send(1, [&](kestu_packet* p) { return kestu_packet_add_snapshot_ack(p, snapshot_id_, leading); });
  }

  uint64_t snapshot_id_ = ~0ull;
  std::vector<bool> held_;
};

kestu_netclient_stats Stats(const kestu_netclient* c) {
  kestu_netclient_stats s;
  kestu_netclient_stats_get(&s, c);
  return s;
}

// A plain socket on a loopback address sending datagrams as they are to the
// server, and counting the handshake answers that come back.
class RawSocket {
 public:
  RawSocket(const char* address, uint16_t port) {
    kestu_addr at;
    kestu_addr_resolve(&at, address, 0);
    EXPECT_EQ(kestu_udp_open_at(&ep_, &at), 1) << address;
    kestu_addr_resolve(&server_, "127.0.0.1", port);
  }
  ~RawSocket() { kestu_udp_close(&ep_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  void Send(const std::vector<uint8_t>& datagram) {
    EXPECT_GE(kestu_udp_send(&ep_, &server_, datagram.data(), datagram.size()), 0);
  }
  // The handshake answers that came so far.
  int Answers() {
    uint8_t d[2048];
    kestu_addr from;
    for (long n; (n = kestu_udp_recv(&ep_, &from, d, sizeof d)) > 0;) answers_ += n >= 4 && memcmp(d, "KSTR", 4) == 0;
    return answers_;
  }

 private:
  kestu_udp ep_{};
  kestu_addr server_{};
  int answers_ = 0;
};

// A small room whose description sets how many players it holds.
std::string RoomOf(int players) {
  return "{\n  \"kestu_room\": 2,\n  \"name\": \"small\",\n  \"limits\": {\"players\": " + std::to_string(players) +
         "},\n  \"bounds\": [-20, -10, 20, 30],\n"
         "  \"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [10, 1]}]\n}\n";
}

// A HELLO into room 1, answered before the function returns.
void Hello(Harness* h, RawClient* c, uint32_t room = 1, const uint64_t* transfer_token = nullptr) {
  const char device[] = "raw client";
  kestu_msg_hello hello{
      11, room, device, sizeof device - 1, transfer_token != nullptr, transfer_token != nullptr ? *transfer_token : 0};
  c->Send(1, [&](kestu_packet* p) { return kestu_packet_add_hello(p, &hello); });
  h->Run(300, [&] {
    c->Receive();
    return c->welcome.token != 0 || c->refused != 0;
  });
  c->token = c->welcome.token;
}

// A short buffer drops datagrams under load, so the server says so once and
// names the setting that lifts it; a full grant says nothing.
TEST(ReceiveBuffer, AShortGrantIsNamedWithItsMend) {
  struct Case {
    size_t granted;
    const char* note;
  } cases[] = {
      {testserver::kReceiveBuffer, ""},
      {testserver::kReceiveBuffer * 2, ""},
      {size_t(4) << 20,
       "receive buffer 4096 KiB of the 8192 KiB asked for: datagrams may be dropped under load; raise "
       "net.core.rmem_max to 8388608 or run with CAP_NET_ADMIN"},
      {0,
       "receive buffer 0 KiB of the 8192 KiB asked for: datagrams may be dropped under load; raise "
       "net.core.rmem_max to 8388608 or run with CAP_NET_ADMIN"},
  };
  for (const Case& c : cases) EXPECT_EQ(testserver::receive_buffer_note(c.granted), c.note) << c.granted;

  testserver::Config config;
  config.rooms = 1;
  Harness h(config);
  unsigned long long ceiling = 0;
  if (FILE* f = fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (fscanf(f, "%llu", &ceiling) != 1) ceiling = 0;
    fclose(f);
  }
  EXPECT_GE(testserver::receive_buffer(h.server), std::min(testserver::kReceiveBuffer, size_t(ceiling)));
}

// ---- The dispatcher --------------------------------------------------------------------------

// A datagram of no bytes is skipped, not taken for the end of what the socket
// holds: the datagrams behind it in the same burst are answered in that pass.
TEST(Dispatcher, ADatagramOfNoBytesIsSkippedAndTheRestOfItsBurstAnswered) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  RawSocket raw("127.0.0.2", testserver::port(h.server));
  raw.Send({});
  raw.Send(kestu_test::handshakes(testserver::port(h.server), 1)[0]);
  h.Run(kStepMs);
  EXPECT_EQ(raw.Answers(), 1);
  EXPECT_EQ(testserver::counters(h.server).datagrams_in, 1u);
}

// A datagram the system refuses inside a batch of sends is counted once, as
// a send of its own would be, and the datagrams behind it go out all the same.
TEST(Dispatcher, ASendTheSystemRefusesInsideABatchIsCountedAndTheRestGoOut) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  const uint16_t port = testserver::port(h.server);
  RawClient a(port), b(port), c(port);
  for (RawClient* x : {&a, &b, &c}) Hello(&h, x);
  h.Run(100, [&] {
    for (RawClient* x : {&a, &b, &c}) x->Receive();
    return false;
  });
  ASSERT_EQ(b.leading, b.chunks) << "b holds its snapshot: nothing more goes to it but each tick's messages";
  // Each tick's messages go to a, b and c in one batch; b's now to port 0, which the system refuses.
  h.server->sessions.at(b.token)->peer.socket_address.port_be = 0;
  a.received.clear();
  c.received.clear();
  const uint64_t refused = h.server->send_errors.load();
  const uint64_t room_refused = h.server->rooms[0]->metrics.send_errors;
  h.Run(200, [&] {
    a.Receive();
    c.Receive();
    return false;
  });
  int sent = 0;
  for (const auto& [type, n] : a.received) sent += n;
  EXPECT_GE(a.received[KESTU_MSG_RECORDS], 10);
  EXPECT_EQ(c.received, a.received) << "what comes after the refused one in each batch goes out";
  EXPECT_EQ(h.server->send_errors.load() - refused, uint64_t(sent)) << "one refusal a batch";
  EXPECT_EQ(h.server->rooms[0]->metrics.send_errors - room_refused, uint64_t(sent));
}

// 200 addresses flooding valid handshakes, each within its own budget, filled
// the dispatcher's core: handshakes queued for seconds in the receive buffer,
// and players and fresh clients waited behind them. Now a pass handles the
// data of established sessions whatever else came, gives key work to the
// handshakes in turn within its budget, a newcomer's first, and drops the
// rest in that pass.
TEST(Dispatcher, AManyAddressHandshakeFloodLeavesPlayersAndANewcomerAnsweredAndQueuesNothing) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  const uint16_t port = testserver::port(h.server);
  RawClient player(port);
  auto query = [](kestu_packet* p) { return kestu_packet_add_directory_query(p); };
  player.Send(1, query);
  ASSERT_TRUE(h.Run(100, [&] {
    player.Receive();
    return player.received[KESTU_MSG_DIRECTORY] == 1;
  }));
  constexpr size_t kSources = 200, kEach = 4;
  const std::vector<std::vector<uint8_t>> pool = kestu_test::handshakes(port, kSources * kEach + 1);
  std::vector<std::unique_ptr<RawSocket>> flood;
  for (size_t i = 0; i < kSources; ++i) {
    flood.push_back(std::make_unique<RawSocket>(("127.0.1." + std::to_string(i + 1)).c_str(), port));
  }
  auto answers = [&] {
    int n = 0;
    for (auto& f : flood) n += f->Answers();
    return n;
  };
  // Each address has been served: a handshake again each pass until it is answered.
  for (int pass = 0; pass < 1000 && answers() < int(kSources); ++pass) {
    for (size_t i = 0; i < kSources; ++i) {
      if (flood[i]->Answers() == 0) flood[i]->Send(pool[i * kEach]);
    }
    h.Run(kStepMs);
  }
  ASSERT_EQ(answers(), int(kSources));
  h.Run(40);

  const int answered_before = answers();
  const uint64_t dropped_before = testserver::counters(h.server).handshakes_dropped;
  for (size_t k = 1; k < kEach; ++k) {
    for (size_t i = 0; i < kSources; ++i) flood[i]->Send(pool[i * kEach + k]);
  }
  player.Send(1, query);
  // Sites share turns by a keyed hash, and one newcomer in 80 shares a flooding site's: not this one.
  auto bucket_of = [&](const std::string& address) {
    kestu_addr a;
    kestu_addr_resolve(&a, address.c_str(), 0);
    return h.server->turns->bucket_of(a.socket_address.addr);
  };
  std::set<uint32_t> flooding;
  for (size_t i = 0; i < kSources; ++i) flooding.insert(bucket_of("127.0.1." + std::to_string(i + 1)));
  std::string fresh = "127.0.2.1";
  for (int i = 2; i < 255 && flooding.count(bucket_of(fresh)) != 0; ++i) fresh = "127.0.2." + std::to_string(i);
  RawSocket newcomer(fresh.c_str(), port);
  newcomer.Send(pool.back());
  h.Run(kStepMs);  // one pass
  player.Receive();
  EXPECT_EQ(player.received[KESTU_MSG_DIRECTORY], 2) << "a player is answered in the pass";
  EXPECT_EQ(newcomer.Answers(), 1) << "a newcomer goes first";
  const int answered = answers() - answered_before;
  const uint64_t dropped = testserver::counters(h.server).handshakes_dropped - dropped_before;
  EXPECT_GT(dropped, 0u) << "past the budget";
  EXPECT_EQ(uint64_t(answered) + 1 + dropped, (kEach - 1) * kSources + 1);
  h.Run(200);
  EXPECT_EQ(answers() - answered_before, answered) << "nothing dropped is answered in a later pass";
}

// A room admits as many sessions as its player limit, its own unless
// "--players" sets one: the player beyond is refused 3 instead of being
// welcomed into a room that would skip its join.
TEST(FullRoom, ThePlayerBeyondTheLimitIsRefused) {
  struct Case {
    const char* name;
    int players;              // the server's "--players"
    std::string description;  // room 1's; empty: the scene
    uint32_t limit;
  };
  const Case cases[] = {
      {"a scene room holds 16", 0, "", 16},
      {"a description's own limit", 0, RoomOf(3), 3},
      {"a description of 32 is not cut to 16", 0, RoomOf(32), 32},
      {"--players wins over the description", 5, RoomOf(3), 5},
      {"a description of none admits nobody", 0, RoomOf(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::Config config;
    config.rooms = 1;
    config.scene_count = 4;
    config.players = c.players;
    config.description = c.description;
    Harness h(config);
    ASSERT_NE(h.server, nullptr);
    std::vector<std::unique_ptr<RawClient>> players;
    for (uint32_t i = 0; i <= c.limit; ++i) {
      players.push_back(std::make_unique<RawClient>(testserver::port(h.server)));
      Hello(&h, players.back().get());
    }
    for (uint32_t i = 0; i < c.limit; ++i) {
      EXPECT_NE(players[i]->welcome.token, 0u) << i;
      EXPECT_EQ(players[i]->welcome.player_limit, c.limit) << "WELCOME gives the room's limit";
    }
    EXPECT_EQ(players.back()->welcome.token, 0u);
    EXPECT_EQ(players.back()->refused, 3) << "room full";
    testserver::Counters n = testserver::counters(h.server);
    EXPECT_EQ(n.welcomes, c.limit);
    EXPECT_EQ(n.refusals, 1u);
  }
}

// Each refusal of a LOGIN has its own code, tried against a character that a
// first client holds: another kind of credential, a name outside the rule, a
// create of a name that exists, and a login while it is held elsewhere.
TEST(Logins, EachRefusalHasItsOwnCode) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  h.Client("Holder", 0x01);
  ASSERT_TRUE(h.Run(3000, [&] { return h.Count("LOGIN name=\"Holder\" flags=0x01 result=0") == 1; }));
  const struct {
    uint8_t kind, flags;
    const char* name;
    const char* line;
  } cases[] = {
      {2, 0x00, "Other", "LOGIN name=\"Other\" flags=0x00 result=8"},
      {1, 0x01, "Ab", "LOGIN name=\"Ab\" flags=0x01 result=4"},
      {1, 0x01, "Holder", "LOGIN name=\"Holder\" flags=0x01 result=3"},
      {1, 0x00, "Holder", "LOGIN name=\"Holder\" flags=0x00 result=1"},
      {1, 0x03, "Holder", "LOGIN name=\"Holder\" flags=0x03 result=1"},
  };
  for (const auto& c : cases) {
    kestu_netclient* client = h.Client();
    kestu_netclient_set_login(client, c.kind, c.flags, c.name, strlen(c.name));
    EXPECT_TRUE(h.Run(3000, [&] { return h.Count(c.line) > 0; })) << c.line;
  }
  int granted = 0;
  for (const std::string& l : h.lines) granted += l.starts_with("LOGIN") && l.ends_with("result=0") ? 1 : 0;
  EXPECT_EQ(granted, 1) << "only the holder's login is granted";
}

// A transfer into a full room is denied 1; one whose room filled between the
// TRANSFER and its HELLO is refused 3.
TEST(FullRoom, TransfersIntoAFullRoom) {
  testserver::Config config;
  config.rooms = 2;
  config.scene_count = 4;
  config.description = RoomOf(1);
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  const uint16_t port = testserver::port(h.server);
  RawClient a(port), b(port), c(port);
  auto request = [&](uint32_t room) {
    b.Send(1, [&](kestu_packet* p) { return kestu_packet_add_transfer_request(p, room); });
    h.Run(300, [&] {
      b.Receive();
      return b.denied.room_id != 0 || b.transfer.transfer_token != 0;
    });
  };
  Hello(&h, &a, 1);
  Hello(&h, &b, 2);
  ASSERT_NE(a.token, 0u);
  ASSERT_NE(b.token, 0u);
  request(1);
  EXPECT_EQ(b.denied.room_id, 1u);
  EXPECT_EQ(b.denied.reason, 1) << "room full";

  a.Send(1, [](kestu_packet* p) { return kestu_packet_add_bye(p); });
  b.denied = {};
  request(1);
  ASSERT_NE(b.transfer.transfer_token, 0u) << "a free place: the transfer is granted";
  Hello(&h, &c, 1);
  ASSERT_NE(c.token, 0u);
  b.token = 0;
  b.welcome = {};
  Hello(&h, &b, 1, &b.transfer.transfer_token);
  EXPECT_EQ(b.welcome.token, 0u);
  EXPECT_EQ(b.refused, 3) << "the room filled after the TRANSFER";
  EXPECT_EQ(testserver::counters(h.server).denials, 1u);
}

// A snapshot goes out at most 64 chunks ahead of what the client holds; a
// window that brings no acknowledgement is sent again after 250 ms, then
// after twice as long each round up to 2 s, and progress starts that over.
TEST(SnapshotPacing, AWindowAheadOfTheAcknowledgementResentLessAndLessOften) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 1500;  // a snapshot of well over 64 chunks
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  RawClient c(testserver::port(h.server));
  c.ack = false;
  const char device[] = "raw client";
  kestu_msg_hello hello{11, 1, device, sizeof device - 1, false, 0};
  c.Send(1, [&](kestu_packet* p) { return kestu_packet_add_hello(p, &hello); });
  std::vector<int64_t> rounds;  // when chunk 0 came
  uint32_t held = 0;            // what the client has acknowledged
  size_t seen = 0;
  // Runs for ms; every chunk must lie within the window, and a round begins
  // with the first chunk of the window.
  auto run = [&](int64_t ms) {
    h.Run(ms, [&] {
      c.Receive();
      for (; seen < c.chunk_indices.size(); ++seen) {
        const uint32_t index = c.chunk_indices[seen];
        EXPECT_LT(index, held + 64) << "ahead of the acknowledgement by more than the window";
        if (index == held) rounds.push_back(h.Now());
      }
      return false;
    });
  };
  // A message now and then keeps the session from being ended as silent.
  auto keep_alive = [&] {
    c.token = c.welcome.token;
    c.Send(1, [&](kestu_packet* p) { return kestu_packet_add_snapshot_ack(p, c.snapshot_id(), held); });
  };
  run(100);
  ASSERT_GT(c.chunks, 64u + 10u);
  EXPECT_EQ(c.chunk_indices.size(), 64u) << "one window at first";
  for (int i = 0; i < 8; ++i) {
    keep_alive();
    run(1000);
  }
  ASSERT_GE(rounds.size(), 6u);
  const int64_t waits[] = {250, 500, 1000, 2000, 2000};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_GE(rounds[i + 1] - rounds[i], waits[i]) << "round " << i + 1;
    EXPECT_LE(rounds[i + 1] - rounds[i], waits[i] + 2 * kStepMs) << "round " << i + 1;
  }

  // Progress: the window moves on by what was acknowledged, and the wait
  // starts again from 250 ms.
  held = 10;
  const size_t before = c.chunk_indices.size();
  keep_alive();
  const int64_t acked_at = h.Now();
  rounds.clear();
  run(300);
  ASSERT_GE(c.chunk_indices.size(), before + 10);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(c.chunk_indices[before + i], 64 + i) << "the window's new chunks";
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_GE(rounds[0] - acked_at, 250);
  EXPECT_LE(rounds[0] - acked_at, 250 + 2 * kStepMs);
}

// Sessions leave the resend list when they hold the whole snapshot or end,
// the last of the list moving into a leaver's place: one moved there and
// leaving in turn takes no other session off the list, and one that held the
// whole snapshot and asks for it again is back on it.
TEST(SnapshotPacing, OnlyTheSessionsStillSyncingAreResent) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 1500;  // a snapshot of well over 64 chunks
  Harness h(config);
  ASSERT_NE(h.server, nullptr);
  std::vector<std::unique_ptr<RawClient>> c;
  const char device[] = "raw client";
  for (uint64_t i = 0; i < 4; ++i) {
    c.push_back(std::make_unique<RawClient>(testserver::port(h.server)));
    c[i]->ack = false;
    kestu_msg_hello hello{11 + i, 1, device, sizeof device - 1, false, 0};
    c[i]->Send(1, [&](kestu_packet* p) { return kestu_packet_add_hello(p, &hello); });
  }
  auto run = [&](int64_t ms) {
    h.Run(ms, [&] {
      for (auto& x : c) x->Receive();
      return false;
    });
  };
  run(100);
  for (auto& x : c) {
    ASSERT_EQ(x->chunk_indices.size(), 64u);
    x->token = x->welcome.token;
  }
  auto bye = [](kestu_packet* p) { return kestu_packet_add_bye(p); };
  // The first ends and the last takes its place; then that one ends too.
  c[0]->Send(1, bye);
  run(20);
  c[3]->Send(1, bye);
  // The second holds every chunk, and asks for the snapshot again.
  c[1]->Send(1, [&](kestu_packet* p) { return kestu_packet_add_snapshot_ack(p, c[1]->snapshot_id(), c[1]->chunks); });
  run(20);
  c[1]->Send(1, [](kestu_packet* p) { return kestu_packet_add_resync(p); });
  run(660);  // a session syncing since the start is sent its window twice more (250 and 750 ms after it)
  // The list holds the sessions still syncing and nothing else, each where it says it is.
  const testserver::Server& server = *h.server;
  ASSERT_EQ(server.snapshots_in_flight.size(), 2u);
  for (const auto& [token, x] : server.sessions) {
    const bool syncing = token == c[1]->token || token == c[2]->token;
    ASSERT_EQ(x->in_flight_at != testserver::kNotInFlight, syncing) << token;
    if (syncing) {
      EXPECT_EQ(server.snapshots_in_flight[x->in_flight_at], x.get()) << token;
    }
  }
  EXPECT_EQ(c[0]->chunk_indices.size(), 64u) << "ended";
  EXPECT_EQ(c[3]->chunk_indices.size(), 64u) << "ended after it was moved";
  EXPECT_EQ(c[2]->chunk_indices.size(), 3 * 64u) << "still syncing";
  EXPECT_EQ(c[1]->chunk_indices.size(), 3 * 64u) << "the first snapshot, the one asked again, and its resend";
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

TEST(LibraryEndToEnd, OneDatagramBringsBackAtMostOneAnswer) {
  Harness h(testserver::Config{});
  ASSERT_NE(h.server, nullptr);
  const uint16_t port = testserver::port(h.server);
  RawClient a(port);
  auto run = [&](int64_t ms, std::vector<RawClient*> clients) {
    h.Run(ms, [&] {
      for (RawClient* c : clients) c->Receive();
      return false;
    });
  };
  const char device[] = "raw client";
  kestu_msg_hello hello{7, 1, device, sizeof device - 1, false, 0};
  a.Send(1, [&](kestu_packet* p) { return kestu_packet_add_hello(p, &hello); });
  run(1000, {&a});
  ASSERT_NE(a.welcome.token, 0u);
  a.token = a.welcome.token;
  ASSERT_GT(a.chunks, 0u);
  ASSERT_EQ(a.leading, a.chunks) << "the first snapshot arrived whole";
  EXPECT_EQ(a.welcome.box_limit, 600u) << "the room's real limits";
  EXPECT_EQ(a.welcome.player_limit, 16u);

  // 383 RESYNCs in one datagram: one snapshot, the rest ignored.
  a.received.clear();
  EXPECT_EQ(a.Send(383, [](kestu_packet* p) { return kestu_packet_add_resync(p); }), 12u + 383 * 3);
  run(2000, {&a});
  EXPECT_EQ(a.received[KESTU_MSG_SNAPSHOT], int(a.chunks));
  testserver::Counters n = testserver::counters(h.server);
  EXPECT_EQ(n.resyncs, 1u);
  EXPECT_EQ(n.messages_ignored, 382u);

  // A RESYNC within a second of the last one is not honoured.
  a.received.clear();
  a.Send(1, [](kestu_packet* p) { return kestu_packet_add_resync(p); });
  run(500, {&a});
  a.Send(1, [](kestu_packet* p) { return kestu_packet_add_resync(p); });
  run(1000, {&a});
  EXPECT_EQ(a.received[KESTU_MSG_SNAPSHOT], int(a.chunks));
  n = testserver::counters(h.server);
  EXPECT_EQ(n.resyncs, 2u);
  EXPECT_EQ(n.resyncs_ignored, 1u);

  // 50 ACTIONs bring back one STATUS.
  a.received.clear();
  a.Send(50, [](kestu_packet* p) { return kestu_packet_add_action(p, 9, 1, 0); });
  run(200, {&a});
  EXPECT_EQ(a.received[KESTU_MSG_STATUS], 1);

  // The session moves to a new port and keeps working there.
  RawClient moved(port);
  moved.token = a.token;
  moved.Send(1, [&](kestu_packet* p) { return kestu_packet_add_resume(p, 0, device, sizeof device - 1); });
  run(500, {&a, &moved});
  EXPECT_EQ(moved.welcome.token, a.token);
  a.received.clear();
  moved.received.clear();
  moved.Send(1, [](kestu_packet* p) { return kestu_packet_add_resync(p); });
  run(1000, {&a, &moved});
  EXPECT_GT(moved.received[KESTU_MSG_RECORDS], 50);
  EXPECT_EQ(moved.received[KESTU_MSG_SNAPSHOT], int(moved.chunks));
  EXPECT_EQ(moved.leading, moved.chunks);
  EXPECT_EQ(a.received[KESTU_MSG_RECORDS], 0) << "nothing goes to the old port";
  EXPECT_FALSE(testserver::failed(h.server));
}

}  // namespace
