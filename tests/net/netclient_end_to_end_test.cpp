// The library's net client against the kestu_testserver program on loopback,
// on the wall clock: the whole session, and the outcome of each of the
// server's fault switches. Every run is bounded by its own time-out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "game/room/room.h"
#include "net/kestu_net.h"
#include "platform/platform.h"
#include "tests/net/testserver_process.h"

namespace {

using kestu_test::TestServerProcess;

// Copies the client's counters and state into a value.
kestu_netclient_stats Stats(const kestu_netclient* c) {
  kestu_netclient_stats s;
  kestu_netclient_stats_get(&s, c);
  return s;
}

// A net client updated every few milliseconds of wall time; its clock starts
// at 1 ms, since 0 means "never" to its timers.
class WallClient {
 public:
  // Logs in only when a login name is given; the relay is set on the same port number as the
  // server.
  WallClient(uint16_t port, const char* login = nullptr, uint8_t flags = 0) {
    client = kestu_netclient_create("127.0.0.1", port, 1, 1, 1, "end to end client");
    if (login != nullptr) kestu_netclient_set_login(client, 1, flags, login, strlen(login));
    kestu_netclient_set_tcp(client, port, true, false);
    start_ = plat_ticks();
  }
  ~WallClient() { kestu_netclient_destroy(client); }

  // Whole milliseconds since construction, plus one: 2.5 ms of wall time reads 3.
  int64_t Now() const { return int64_t((plat_ticks() - start_) / 1000000ull) + 1; }

  // Updates until the condition holds (true) or ms pass (false).
  bool RunUntil(int64_t ms, const std::function<bool(const kestu_netclient_stats&)>& done) {
    // The deadline is in client milliseconds. Each pass updates at the current time, then tests
    // the condition, then sleeps 2 ms. A null condition just runs for ms and returns false.
    int64_t end = Now() + ms;
    while (Now() < end) {
      kestu_netclient_update(client, Now(), 0);
      if (done && done(Stats(client))) return true;
      plat_sleep_ms(2);
    }
    return false;
  }
  void RunFor(int64_t ms) { RunUntil(ms, nullptr); }
  bool RunUntilState(int64_t ms, uint32_t state) {
    return RunUntil(ms, [&](const kestu_netclient_stats& s) { return s.state == state; });
  }
  kestu_netclient_stats stats() const { return Stats(client); }

  kestu_netclient* client;

 private:
  uint64_t start_;
};

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Returns the value of key=value in a log line, up to the next space or the end. For "HASH_REPORT
// ok tick=120 own=7" with key tick it returns "120"; a missing key gives an empty string.
std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.find(key + "=");
  if (at == std::string::npos) return {};
  size_t end = line.find(' ', at);
  return line.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

// The parameter is the server's worker count.
class ProgramEndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(ProgramEndToEnd, LoginReachesRunningAndHashReportsMatch) {
  TestServerProcess server({"--workers", std::to_string(GetParam())});
  ASSERT_NE(server.port(), 0);
  WallClient c(server.port(), "Walker", 0x31);
  std::vector<uint32_t> states;
  // Records each state once per change, until two hash checks have passed.
  c.RunUntil(8000, [&](const kestu_netclient_stats& s) {
    if (states.empty() || states.back() != s.state) states.push_back(s.state);
    return s.hash_checks >= 2;
  });
  std::erase(states, uint32_t(KESTU_NET_SYNCING));  // may begin and end within one update
  EXPECT_EQ(states, (std::vector<uint32_t>{KESTU_NET_LOGGING_IN, KESTU_NET_CONNECTING, KESTU_NET_RUNNING}));
  EXPECT_TRUE(server.WaitFor("HASH_REPORT ok", 3000));
  EXPECT_EQ(server.Count("HASH_REPORT mismatch"), 0);
  // The server logs the name and flags the client sent; 0x31 is the value passed above.
  EXPECT_EQ(server.Count("LOGIN name=\"Walker\" flags=0x31 result=0"), 1);
  EXPECT_EQ(server.Count("HELLO device=\"end to end client\""), 1);
  EXPECT_EQ(c.stats().snapshots, 1u);
  EXPECT_EQ(c.stats().mismatches, 0u);
  for (const std::string& line : server.Lines()) {
    if (line.rfind("HASH_REPORT ok", 0) == 0) {
      // Every hash report falls on a tick that is a multiple of 60.
      EXPECT_EQ(std::stoull(Field(line, "tick")) % 60, 0u) << line;
    }
  }
  // After the bye the server logs BYE. Stop returns the server's exit status, which is 0 for this
  // run.
  kestu_netclient_bye(c.client);
  EXPECT_TRUE(server.WaitFor("BYE", 2000));
  EXPECT_EQ(server.Stop(), 0);
}

// Runs the session against 1 and 4 server workers.
INSTANTIATE_TEST_SUITE_P(ServerWorkers, ProgramEndToEnd, ::testing::Values(1, 4));

TEST(ProgramEndToEnd, StaysRunningThroughLossJitterAndDuplicates) {
  TestServerProcess server({"--duplicate"});
  WallClient c(server.port(), "Lossy");
  // The first three fields are latency_ms, jitter_ms and loss_permille: 40 ms, 30 ms and 50 per
  // mille, or 5 % loss.
  kestu_impairment bad{40, 30, 50, 0, 0, 3};
  kestu_netclient_set_impairment(c.client, &bad, c.Now());
  ASSERT_TRUE(c.RunUntilState(8000, KESTU_NET_RUNNING));
  // Duplication leaves a record lost only when both copies are (about one
  // tick in 400), so wait for the first NACK rather than a fixed time.
  c.RunUntil(60000, [](const kestu_netclient_stats& s) { return s.nacks > 0 || s.state != KESTU_NET_RUNNING; });
  // No state change for 3 s more, with the impairment still applied.
  EXPECT_FALSE(c.RunUntil(3000, [](const kestu_netclient_stats& s) { return s.state != KESTU_NET_RUNNING; }));
  kestu_netclient_stats s = c.stats();
  EXPECT_GT(s.hash_checks, 0u);
  EXPECT_GT(s.nacks, 0u);
  EXPECT_EQ(s.mismatches, 0u);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ProgramEndToEnd, AnUnforcedMismatchFailsTheServerRun) {
  TestServerProcess server({});
  WallClient c(server.port());
  ASSERT_TRUE(c.RunUntilState(5000, KESTU_NET_RUNNING));
  // After kestu_netclient_corrupt the client reports a mismatch. The server did not force it, so
  // its run exits with 1.
  kestu_netclient_corrupt(c.client);
  EXPECT_TRUE(c.RunUntil(4000, [](const kestu_netclient_stats& s) { return s.mismatches > 0; }));
  EXPECT_TRUE(server.WaitFor("HASH_REPORT mismatch", 2000));
  EXPECT_EQ(server.Stop(), 1);
}

TEST(ProgramEndToEnd, FourSecondsOfSilenceResumeWithoutANewSnapshot) {
  TestServerProcess server({"--silence", "4"});
  WallClient c(server.port());
  ASSERT_TRUE(c.RunUntilState(5000, KESTU_NET_RUNNING));
  ASSERT_TRUE(c.RunUntilState(6000, KESTU_NET_RESUMING));
  ASSERT_TRUE(c.RunUntilState(6000, KESTU_NET_RUNNING));
  c.RunFor(1500);
  kestu_netclient_stats s = c.stats();
  EXPECT_EQ(s.state, KESTU_NET_RUNNING);
  // One resume, with the first snapshot still the only one: the client carried on from where it
  // was.
  EXPECT_EQ(s.resumes, 1u);
  EXPECT_EQ(s.snapshots, 1u);
  EXPECT_EQ(s.start_overs, 0u);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ProgramEndToEnd, ThirtyOneSecondsOfSilenceStartOverWithoutCreatingAgain) {
  TestServerProcess server({"--silence", "31"});
  WallClient c(server.port(), "Patient", 0x11);
  ASSERT_TRUE(c.RunUntilState(5000, KESTU_NET_RUNNING));
  ASSERT_TRUE(c.RunUntilState(6000, KESTU_NET_RESUMING));
  // After 31 s of silence the client starts over from logging in rather than resuming.
  ASSERT_TRUE(c.RunUntilState(30000, KESTU_NET_LOGGING_IN));
  EXPECT_EQ(c.stats().start_overs, 1u);
  ASSERT_TRUE(c.RunUntilState(8000, KESTU_NET_RUNNING));
  // The first login carries flags 0x11 and the repeated one 0x10.
  EXPECT_EQ(server.Count("LOGIN name=\"Patient\" flags=0x11 result=0"), 1);
  EXPECT_EQ(server.Count("LOGIN name=\"Patient\" flags=0x10 result=0"), 1) << "the create flag is cleared";
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ProgramEndToEnd, AWrongHashIsReportedAndResynced) {
  TestServerProcess server({"--wrong-hash"});
  WallClient c(server.port());
  // Stderr is captured before the run, so the client's DESYNC line is kept.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(c.RunUntilState(5000, KESTU_NET_RUNNING));
  // A second snapshot marks the resync.
  bool resynced = c.RunUntil(8000, [](const kestu_netclient_stats& s) { return s.snapshots >= 2; });
  c.RunUntil(4000, [](const kestu_netclient_stats& s) { return s.hash_checks >= 3; });
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(resynced);
  kestu_netclient_stats s = c.stats();
  EXPECT_EQ(s.mismatches, 1u);
  EXPECT_EQ(s.resyncs, 1u);
  EXPECT_EQ(s.state, KESTU_NET_RUNNING);
  std::string desync;
  // The server's DESYNC line carries tick, own and server fields and marks the mismatch as forced.
  ASSERT_TRUE(server.WaitFor("DESYNC", 2000, &desync));
  EXPECT_TRUE(Has(desync, " forced"));
  // The client's line carries the tick and both hashes the server logged.
  std::string expected = "DESYNC at tick " + Field(desync, "tick") + ": own " + Field(desync, "own") + " server " +
                         Field(desync, "server") + "; reporting and resyncing\n";
  EXPECT_TRUE(Has(err, expected)) << err << "\n" << desync;
  EXPECT_TRUE(server.WaitFor("RESYNC", 1000));
  // Equal hashes after the resync.
  int ok_before = server.Count("HASH_REPORT ok");
  c.RunUntil(3000, [&](const kestu_netclient_stats&) { return server.Count("HASH_REPORT ok") > ok_before; });
  EXPECT_GT(server.Count("HASH_REPORT ok"), ok_before);
  EXPECT_EQ(server.Count("HASH_REPORT mismatch"), 0);
  EXPECT_EQ(server.Stop(), 0) << "a forced mismatch does not fail the run";
}

TEST(ProgramEndToEnd, RefusalsKicksAndLoginResultsFailWithTheirTexts) {
  struct Case {
    std::vector<std::string> args;
    const char* login;
    const char* message;
  };
  // Each server switch makes the client fail with the text shown; only the login-result case sends
  // a login name.
  const Case cases[] = {
      {{"--kick", "3"}, nullptr, "this character logged in from somewhere else"},
      {{"--refuse", "3"}, nullptr, "rejected: room full"},
      {{"--login-result", "2"}, "Nobody", "no character with this name"},
  };
  for (const Case& k : cases) {
    TestServerProcess server(k.args);
    WallClient c(server.port(), k.login);
    EXPECT_TRUE(c.RunUntilState(6000, KESTU_NET_FAILED)) << k.message;
    kestu_netclient_stats s = c.stats();
    ASSERT_NE(s.message, nullptr) << k.message;
    EXPECT_STREQ(s.message, k.message);
  }
}

TEST(ProgramEndToEnd, TransfersMoveToTheRoomOrAreDenied) {
  {
    TestServerProcess server({"--rooms", "3"});
    WallClient c(server.port(), "Mover");
    ASSERT_TRUE(c.RunUntilState(5000, KESTU_NET_RUNNING));
    // The client starts in room 1 of the 3.
    EXPECT_EQ(c.stats().room_index, 1u);
    // Stdout is captured to see the client print the transfer.
    testing::internal::CaptureStdout();
    kestu_netclient_request_transfer(c.client, 2);
    bool moved = c.RunUntil(6000, [](const kestu_netclient_stats& s) {
      return s.transfers == 1 && s.state == KESTU_NET_RUNNING && s.room_index == 2;
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(moved);
    EXPECT_TRUE(Has(out, "transfer to room 2\n")) << out;
    EXPECT_EQ(c.stats().room_count, 3u);
  }
  {
    TestServerProcess server({"--deny-transfers", "4"});
    WallClient c(server.port());
    ASSERT_TRUE(c.RunUntilState(5000, KESTU_NET_RUNNING));
    kestu_netclient_request_transfer(c.client, 2);
    EXPECT_TRUE(c.RunUntil(3000, [](const kestu_netclient_stats& s) { return s.denied == 1; }));
    // The reason the server was told to send reaches the client unchanged, and the client stays
    // running.
    EXPECT_EQ(c.stats().denial_reason, 4);
    EXPECT_EQ(c.stats().state, KESTU_NET_RUNNING);
  }
}

TEST(ProgramEndToEnd, DroppedRecordsAreAskedForAgain) {
  TestServerProcess server({"--drop-records", "100"});
  WallClient c(server.port());
  ASSERT_TRUE(c.RunUntilState(5000, KESTU_NET_RUNNING));
  // Records the server drops are asked for again (nacks), and the hashes still match.
  EXPECT_TRUE(c.RunUntil(5000, [](const kestu_netclient_stats& s) { return s.nacks > 0 && s.hash_checks > 0; }));
  EXPECT_EQ(c.stats().state, KESTU_NET_RUNNING);
  EXPECT_EQ(c.stats().mismatches, 0u);
}

TEST(ProgramEndToEnd, IgnoredUdpFallsBackToTheRelay) {
  // The server ignores UDP, so after 2 s without an answer the client switches to the relay on the
  // same port and still reaches running.
  TestServerProcess server({"--ignore-udp"});
  WallClient c(server.port());
  testing::internal::CaptureStdout();
  bool running = c.RunUntilState(8000, KESTU_NET_RUNNING);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(running);
  EXPECT_TRUE(Has(
      out, "no UDP answer for 2 s: falling back to TCP via the relay on port " + std::to_string(server.port()) + "\n"))
      << out;
  EXPECT_TRUE(kestu_netclient_is_tcp(c.client));
  EXPECT_EQ(c.stats().relay, 1);
  EXPECT_TRUE(c.RunUntil(3000, [](const kestu_netclient_stats& s) { return s.hash_checks > 0; }));
}

TEST(ProgramEndToEnd, AWrongKeyFallsBackThenGivesUpAfterTenSeconds) {
  // The server holds a key the client does not expect, so the client gets no answer over either
  // path.
  TestServerProcess server({"--key", "wrong"});
  WallClient c(server.port(), "Locked");
  testing::internal::CaptureStdout();
  bool fell_back = c.RunUntil(3000, [](const kestu_netclient_stats& s) { return s.relay == 1; });
  int64_t fallback_at = c.Now();
  // This waits up to 9 s more after a fall-back at 2 s or later. The failure must land between 10
  // s and 11 s of client time.
  bool failed = c.RunUntilState(9000, KESTU_NET_FAILED);
  int64_t failed_at = c.Now();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(fell_back);
  EXPECT_GE(fallback_at, 2000);
  EXPECT_TRUE(Has(out, "no UDP answer for 2 s: falling back to TCP via the relay on port")) << out;
  ASSERT_TRUE(failed);
  EXPECT_GE(failed_at, 10000);
  EXPECT_LE(failed_at, 11000) << "just after 10 s";
  EXPECT_STREQ(c.stats().message, "no answer from the server");
}

TEST(ProgramEndToEnd, AGeneratedKeyIsPrintedForPinning) {
  TestServerProcess server({"--key", "generate"});
  std::string line;
  // The server prints "key " and then the public key text; substr(4) drops that prefix.
  ASSERT_TRUE(server.WaitFor("key ", 2000, &line));
  uint8_t key[32];
  ASSERT_EQ(kestu_key_parse(line.substr(4).c_str(), key), 1) << line;
  kestu_server_key_set("127.0.0.1", server.port(), key);
  WallClient c(server.port());
  bool running = c.RunUntilState(5000, KESTU_NET_RUNNING);
  // No fixture clears the key table in this test, so the pin is removed here.
  kestu_server_key_reset();
  EXPECT_TRUE(running);
}

TEST(ProgramEndToEnd, TheGatewayListsItsRoomsOverUdpAndOverTheRelay) {
  // Run once with --duplicate and once with UDP ignored, so in the second run the relay must
  // answer.
  for (const char* mode : {"--duplicate", "--ignore-udp"}) {
    TestServerProcess server({"--rooms", "3", mode});
    kestu_directory_entry rooms[8];
    int count = 0;
    ASSERT_EQ(kestu_gateway_list("127.0.0.1", server.port(), rooms, 8, &count, 900), 1) << mode;
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rooms[i].room_id, uint32_t(i + 1));
      EXPECT_EQ(std::string(rooms[i].name), "room" + std::to_string(i + 1)) << "unique names, also for scene rooms";
    }
  }
}

TEST(ProgramEndToEnd, LoginAnsweredButNeverWelcomedStaysConnecting) {
  TestServerProcess server({"--no-welcome"});
  WallClient c(server.port(), "Waiting");
  // The login is answered, so the client moves to connecting, but no welcome ever comes.
  ASSERT_TRUE(c.RunUntilState(3000, KESTU_NET_CONNECTING));
  c.RunFor(3000);
  EXPECT_EQ(c.stats().state, KESTU_NET_CONNECTING);
  // The client keeps repeating HELLO while it waits.
  EXPECT_GT(server.Count("HELLO"), 1);
  EXPECT_EQ(server.Count("WELCOME"), 0);
}

// High latency with heavy loss: the record stream nearly always has a hole
// near its head, and the own character must still join. The three settings
// run side by side, each bounded at 15 s. Wall-clock bound, so not under the
// sanitizers, whose slowdown is not the network's. The join times are
// recorded for bench/join_under_loss, which holds them to their target.
TEST(ProgramEndToEnd, TheOwnCharacterJoinsUnderHighLatencyAndLoss) {
#ifdef KESTU_SANITIZE
  GTEST_SKIP() << "wall-clock bound";
#endif
  // Read as latency_ms, jitter_ms and loss_permille; for example, the second is 200 ms, 150 ms and
  // 30 % loss.
  const kestu_impairment settings[] = {{200, 0, 300, 0, 0, 11}, {200, 150, 300, 0, 0, 12}, {300, 50, 100, 0, 0, 13}};
  struct Outcome {
    int64_t joined_ms = -1;
    kestu_netclient_stats last{};
  };
  Outcome outcomes[3];
  std::vector<std::thread> runs;
  for (int i = 0; i < 3; ++i) {
    // Each thread owns its server process and client and writes only outcomes[i], so the runs
    // share only the settings, which they read.
    runs.emplace_back([&, i] {
      TestServerProcess server({});
      WallClient c(server.port(), ("Faraway" + std::to_string(i)).c_str());
      kestu_netclient_set_impairment(c.client, &settings[i], c.Now());
      // Joined once the client has a room that holds an entity for the client's own player.
      bool joined = c.RunUntil(15000, [&](const kestu_netclient_stats& s) {
        kestu_entity_id entity;
        kestu_room* room = kestu_netclient_room(c.client);
        return room != nullptr && kestu_room_player_entity(room, s.player, &entity);
      });
      // joined_ms stays -1 when the 15 s run out; the check below then reports the last stats.
      if (joined) outcomes[i].joined_ms = c.Now();
      outcomes[i].last = c.stats();
    });
  }
  for (std::thread& t : runs) t.join();
  for (int i = 0; i < 3; ++i) {
    const kestu_impairment& k = settings[i];
    const kestu_netclient_stats& s = outcomes[i].last;
    std::string name =
        std::to_string(k.latency_ms) + ":" + std::to_string(k.jitter_ms) + ":" + std::to_string(k.loss_permille);
    SCOPED_TRACE(name);
    // Recorded under names like joined_ms_200:150:300.
    RecordProperty("joined_ms_" + name, std::to_string(outcomes[i].joined_ms));
    EXPECT_GE(outcomes[i].joined_ms, 0) << "state " << s.state << " tick " << s.tick << " newest " << s.newest
                                        << " caught up after " << s.join << " ms";
    EXPECT_EQ(s.mismatches, 0u);
  }
}

}  // namespace
