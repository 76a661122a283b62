// The thin client against a scripted server on a fake clock: snapshot
// acknowledgements, gaps, the silence rules, refusals and transfers.
#include <gtest/gtest.h>

#include <functional>

#include "tests/net/netclient_fixture.h"
#include "tools/loadbot/thinclient.h"

namespace kestu_test {
namespace {

// Records for the ticks, the join of player `joins` (0: none) in the first.
Bytes Records(std::vector<uint64_t> ticks, uint32_t joins = 0) {
  static kestu_record record;
  uint8_t buffer[1100];
  kestu_recpack pack;
  kestu_recpack_begin(&pack, buffer, sizeof(buffer));
  for (size_t i = 0; i < ticks.size(); ++i) {
    record = kestu_record{};
    record.tick = ticks[i];
    if (i == 0 && joins != 0) {
      record.event_count = 1;
      record.events[0].kind = 1;
      record.events[0].value[0] = joins;
    }
    EXPECT_TRUE(kestu_recpack_add(&pack, &record));
  }
  return Bytes(buffer, buffer + pack.length);
}

class ThinClientTest : public ::testing::Test {
 protected:
  void TearDown() override { kestu_thinclient_destroy(c); }

  void Make(const char* login = nullptr) {
    c = kestu_thinclient_create("127.0.0.1", peer.port(), 1, "thin test", 7919);
    if (login != nullptr) kestu_thinclient_set_login(c, login);
  }
  void At(int64_t t) {
    now = t;
    clock.ns = uint64_t(t) * 1000000ull;
    kestu_thinclient_update(c, now);
  }
  void After(int64_t ms) { At(now + ms); }
  void Send(uint8_t type, const Bytes& payload, uint64_t token = 0) {
    peer.SendTo(kestu_thinclient_udp(c)->socket, type, payload, token);
  }
  kestu_thinclient_stats Stats() const {
    kestu_thinclient_stats s;
    kestu_thinclient_stats_get(&s, c);
    return s;
  }
  // The handshake goes out with the first update; the held HELLO with the second.
  std::vector<SentMessage> Connect() {
    At(now);
    peer.Take();
    After(1);
    return peer.Take();
  }
  // Welcomed (token 77, player 5) and given a one-chunk snapshot at the tick.
  void StartReady(uint64_t tick) {
    Connect();
    Send(KESTU_MSG_WELCOME, WelcomePayload(77, 5, tick));
    After(1);
    ASSERT_EQ(Stats().state, KESTU_TC_SYNCING);
    Send(KESTU_MSG_SNAPSHOT, SnapshotPayload(tick, 10, 0, 1, Bytes(10, 0)));
    After(1);
    ASSERT_EQ(Stats().state, KESTU_TC_READY);
    taken = peer.Take();
  }
  // An update a millisecond before the next deadline leaves the client as it
  // was; the one at the deadline sends, changes state or moves the deadline on.
  void ExpectActsAtTheDeadline(const char* what) {
    int64_t due = kestu_thinclient_next_deadline(c);
    ASSERT_GT(due, now) << what;
    kestu_thinclient_stats before = Stats();
    At(due - 1);
    EXPECT_EQ(Stats().packets_out, before.packets_out) << what;
    EXPECT_EQ(Stats().state, before.state) << what;
    EXPECT_EQ(kestu_thinclient_next_deadline(c), due) << what;
    At(due);
    EXPECT_TRUE(Stats().packets_out > before.packets_out || Stats().state != before.state ||
                kestu_thinclient_next_deadline(c) > due)
        << what;
  }
  void StartPlaying(uint64_t tick) {
    StartReady(tick);
    Send(KESTU_MSG_RECORDS, Records({tick, tick + 1}, 5));
    After(1);
    ASSERT_EQ(Stats().state, KESTU_TC_PLAYING);
    peer.Take();
  }

  FakeClock clock;
  ScriptedPeer peer;
  kestu_thinclient* c = nullptr;
  int64_t now = 1000;
  std::vector<SentMessage> taken;
};

TEST_F(ThinClientTest, NonceComesFromTheSeedAndHelloCarriesIt) {
  Make();
  auto sent = Connect();
  auto hello = ScriptedPeer::Of(sent, KESTU_MSG_HELLO);
  ASSERT_EQ(hello.size(), 1u);
  uint64_t nonce = 0;
  for (int i = 0; i < 8; ++i) nonce |= uint64_t(hello[0][8 + i]) << (8 * i);
  EXPECT_EQ(nonce, 0x0c8cbcac0fb9dcb3ull);
}

TEST_F(ThinClientTest, ChunksOutOfOrderAreAcknowledgedByTheirContiguousCount) {
  Make();
  Connect();
  Send(KESTU_MSG_WELCOME, WelcomePayload(77, 5, 100));
  After(1);
  // Counts of 0 and above 8192 are ignored without an answer.
  Send(KESTU_MSG_SNAPSHOT, SnapshotPayload(100, 30, 0, 0, Bytes(10, 0)));
  Send(KESTU_MSG_SNAPSHOT, SnapshotPayload(100, 30, 0, 9000, Bytes(10, 0)));
  After(1);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK).empty());
  std::vector<uint32_t> held;
  for (uint32_t index : {2u, 0u, 1u}) {
    Send(KESTU_MSG_SNAPSHOT, SnapshotPayload(100, 30, index, 3, Bytes(10, 0)));
    After(1);
    auto acks = ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK);
    ASSERT_EQ(acks.size(), 1u);
    held.push_back(uint32_t(acks[0][8] | acks[0][9] << 8));
  }
  EXPECT_EQ(held, (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_EQ(Stats().state, KESTU_TC_READY);
  EXPECT_EQ(Stats().snapshots, 1u);
  EXPECT_EQ(Stats().snapshot_bytes, 30u);
}

TEST_F(ThinClientTest, SmallGapIsAskedForOnceItHasLastedOverAHundredMilliseconds) {
  Make();
  StartPlaying(100);  // next tick 102
  Send(KESTU_MSG_RECORDS, Records({252}));
  After(1);
  Send(KESTU_MSG_RECORDS, Records({253}));
  After(50);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK).empty());
  Send(KESTU_MSG_RECORDS, Records({254}));
  After(60);
  auto nacks = ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK);
  ASSERT_EQ(nacks.size(), 1u);
  EXPECT_EQ(nacks[0], ByteBuilder().u64(102).u64(229).bytes);
  EXPECT_EQ(Stats().nacks, 1u);
}

// The records start at the snapshot's own tick, so the one holding the join
// may be exactly that one: when it is lost it is asked for like any other,
// and a snapshot at tick 0 counts too.
TEST_F(ThinClientTest, LostJoinRecordAtTheSnapshotTickIsAskedForAndJoins) {
  for (uint64_t tick : {uint64_t(100), uint64_t(0)}) {
    kestu_thinclient_destroy(c);
    peer.Take();
    Make();
    StartReady(tick);
    Send(KESTU_MSG_RECORDS, Records({tick + 1}));
    After(1);
    Send(KESTU_MSG_RECORDS, Records({tick + 2}));
    After(101);
    auto nacks = ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK);
    ASSERT_EQ(nacks.size(), 1u) << tick;
    EXPECT_EQ(nacks[0], ByteBuilder().u64(tick).u64(tick + 1).bytes) << tick;
    EXPECT_EQ(Stats().state, KESTU_TC_READY) << tick;
    Send(KESTU_MSG_RECORDS, Records({tick}, 5));
    After(1);
    EXPECT_EQ(Stats().state, KESTU_TC_PLAYING) << tick;
    // Held contiguously now: no further NACK.
    After(200);
    Send(KESTU_MSG_RECORDS, Records({tick + 4}));
    After(1);
    EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK).empty()) << tick;
  }
}

TEST_F(ThinClientTest, LargeGapIsSkippedAndAReadyClientThatSentJoinCountsItselfPlaying) {
  Make();
  StartReady(100);  // JOIN sent at tick 100; next tick 101
  ASSERT_FALSE(ScriptedPeer::Of(taken, KESTU_MSG_JOIN).empty());
  Send(KESTU_MSG_RECORDS, Records({401}));
  After(1);
  EXPECT_EQ(Stats().state, KESTU_TC_READY);
  Send(KESTU_MSG_RECORDS, Records({402}));
  After(0);
  kestu_thinclient_stats s = Stats();
  EXPECT_EQ(s.state, KESTU_TC_PLAYING);
  EXPECT_EQ(s.gap_skips, 1u);
  EXPECT_EQ(s.gap_joins, 1u);
  EXPECT_GT(s.join_ms, 0u);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK).empty());
}

TEST_F(ThinClientTest, SilenceResumesAfterThreeSecondsAndStartsOverWithLoginAfterThirty) {
  Make("Thinny");
  Connect();
  Send(KESTU_MSG_LOGIN_RESULT, LoginResultPayload(0x0c8cbcac0fb9dcb3ull, 0, 555, 2));
  After(1);
  EXPECT_EQ(Stats().state, KESTU_TC_CONNECTING);
  auto hello = ScriptedPeer::Of(peer.Take(), KESTU_MSG_HELLO);
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0][16], 2);  // the room the login named
  Send(KESTU_MSG_WELCOME, WelcomePayload(77, 5, 100));
  After(1);
  Send(KESTU_MSG_SNAPSHOT, SnapshotPayload(100, 10, 0, 1, Bytes(10, 0)));
  After(1);
  Send(KESTU_MSG_RECORDS, Records({101}, 5));
  After(1);
  ASSERT_EQ(Stats().state, KESTU_TC_PLAYING);
  peer.Take();
  // A refused resume means nothing while playing.
  Send(KESTU_MSG_REFUSE, {4});
  After(1);
  EXPECT_EQ(Stats().state, KESTU_TC_PLAYING);
  After(3000);
  EXPECT_EQ(Stats().state, KESTU_TC_PLAYING);
  After(1);
  EXPECT_EQ(Stats().state, KESTU_TC_RESUMING);
  auto resume = ScriptedPeer::Of(peer.Take(), KESTU_MSG_RESUME);
  ASSERT_EQ(resume.size(), 1u);
  After(26000);
  EXPECT_EQ(Stats().state, KESTU_TC_RESUMING);
  After(1000);
  kestu_thinclient_stats s = Stats();
  EXPECT_EQ(s.state, KESTU_TC_LOGIN);
  EXPECT_EQ(s.reconnects, 1u);
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_LOGIN).size(), 1u);
}

TEST_F(ThinClientTest, RefusedResumeWhileResumingStartsOver) {
  Make();
  StartPlaying(100);
  After(3001);
  ASSERT_EQ(Stats().state, KESTU_TC_RESUMING);
  Send(KESTU_MSG_REFUSE, {4});
  After(1);
  EXPECT_EQ(Stats().state, KESTU_TC_CONNECTING);
  EXPECT_EQ(Stats().reconnects, 1u);
}

TEST_F(ThinClientTest, HashIsEchoedOnlyOnceReadyAndASecondTransferIsIgnored) {
  Make();
  Connect();
  Send(KESTU_MSG_WELCOME, WelcomePayload(77, 5, 100));
  After(1);
  Bytes hash = ByteBuilder().u64(60).u64(0x1122334455667788ull).bytes;
  Send(KESTU_MSG_HASH, hash);
  After(1);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_HASH_REPORT).empty());
  Send(KESTU_MSG_SNAPSHOT, SnapshotPayload(100, 10, 0, 1, Bytes(10, 0)));
  After(1);
  Send(KESTU_MSG_HASH, hash);
  After(1);
  auto reports = ScriptedPeer::Of(peer.Take(), KESTU_MSG_HASH_REPORT);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], hash);

  Send(KESTU_MSG_TRANSFER, ByteBuilder().u32(3).u16(0).u64(999).bytes);
  After(1);
  EXPECT_EQ(Stats().state, KESTU_TC_CONNECTING);
  Send(KESTU_MSG_TRANSFER, ByteBuilder().u32(4).u16(0).u64(1000).bytes);
  After(300);
  kestu_thinclient_stats s = Stats();
  EXPECT_EQ(s.transfers, 1u);
  auto hello = ScriptedPeer::Of(peer.Take(), KESTU_MSG_HELLO);
  ASSERT_FALSE(hello.empty());
  EXPECT_EQ(hello.back()[16], 3);
}

// A name still held elsewhere is retried until the login's 20 s run out;
// then the server's answer, not silence, is the reason.
TEST_F(ThinClientTest, LoginStillHeldElsewhereFailsWithThatTextAfterTwentySeconds) {
  for (bool answered : {true, false}) {
    kestu_thinclient_destroy(c);
    Make("Thinny");
    Connect();
    if (answered) Send(KESTU_MSG_LOGIN_RESULT, LoginResultPayload(0x0c8cbcac0fb9dcb3ull, 1));
    After(1);
    EXPECT_EQ(Stats().state, KESTU_TC_LOGIN);
    // The refusal is kept for the verdict while the login goes on.
    EXPECT_STREQ(Stats().refusal, answered ? "the character is still logged in elsewhere" : nullptr);
    After(20000);
    EXPECT_EQ(Stats().state, KESTU_TC_FAILED);
    EXPECT_STREQ(Stats().message,
                 answered ? "the character is still logged in elsewhere" : "no answer to the login for 20 s");
  }
}

// A PING the server answers only after an outage (more than a second
// without a datagram) measured the outage, not the round trip: the PONGs
// that come with the server's return are not taken, later ones are.
TEST_F(ThinClientTest, ARoundTripThatWaitedOutAnOutageIsNotTaken) {
  Make();
  StartPlaying(100);
  struct Pong {
    int64_t at, sent;  // received, echoed
    float rtt;         // after it
  };
  const float first = 21.0f;
  const float second = 0.2f * 51.0f + 0.8f * first;
  const Pong pongs[] = {
      {1500, 1479, first},
      {3600, 2000, first},                          // sent within the outage of 2.1 s
      {3601, 1490, first},                          // sent before it, come just after
      {3700, 3649, second},                         // sent after the server was heard again
      {4700, 4600, 0.2f * 100.0f + 0.8f * second},  // a second of silence is no outage
  };
  for (const Pong& p : pongs) {
    At(p.at - 1);
    Send(KESTU_MSG_PONG, ByteBuilder().u64(uint64_t(p.sent)).u64(100).bytes);
    At(p.at);
    EXPECT_FLOAT_EQ(Stats().rtt, p.rtt) << p.at << " " << p.sent;
    EXPECT_EQ(Stats().state, KESTU_TC_PLAYING);
  }
}

// A caller that updates a silent client only at its deadlines loses no
// resend, input step or time-out.
TEST_F(ThinClientTest, NextDeadlineIsWhenAnUpdateActsUnprompted) {
  Make("Thinny");
  EXPECT_EQ(kestu_thinclient_next_deadline(c), INT64_MIN) << "a login not yet sent is due at once";
  struct Case {
    const char* state;
    std::function<void()> start;
  } cases[] = {
      {"connecting",
       [&] {
         Make();
         Connect();
       }},
      {"login",
       [&] {
         Make("Thinny");
         Connect();
       }},
      {"syncing",
       [&] {
         Make();
         Connect();
         Send(KESTU_MSG_WELCOME, WelcomePayload(77, 5, 100));
         After(1);
       }},
      {"ready",
       [&] {
         Make();
         StartReady(100);
       }},
      {"playing",
       [&] {
         Make();
         StartPlaying(100);
       }},
      {"resuming",
       [&] {
         Make();
         StartPlaying(100);
         After(3001);
       }},
  };
  for (const Case& k : cases) {
    kestu_thinclient_destroy(c);
    k.start();
    ASSERT_EQ(TC_STATE_NAMES[Stats().state], std::string(k.state));
    for (int i = 0; i < 4; ++i) ExpectActsAtTheDeadline(k.state);
  }

  // Deadline to deadline, an unanswered login fails 20 s after it began.
  kestu_thinclient_destroy(c);
  Make("Thinny");
  const int64_t began = now;
  Connect();
  for (int i = 0; i < 200 && Stats().state != KESTU_TC_FAILED; ++i) At(kestu_thinclient_next_deadline(c));
  EXPECT_STREQ(Stats().message, "no answer to the login for 20 s");
  EXPECT_EQ(now, began + 20001);
  EXPECT_EQ(kestu_thinclient_next_deadline(c), INT64_MAX);
}

// A slack defers the input step alone: any update past its time runs it, and
// the PING keeps its own time.
TEST_F(ThinClientTest, InputSlackDefersOnlyTheInputStep) {
  Make();
  StartPlaying(100);
  const int64_t step = kestu_thinclient_next_deadline(c);
  EXPECT_EQ(kestu_thinclient_next_deadline(c, 8), step + 8);
  At(step + 5);
  EXPECT_EQ(kestu_thinclient_next_deadline(c, 8), step + 5 + 16 + 8) << "an update within the slack steps";
  // Deadline to deadline with the slack, the PINGs still go 500 ms apart.
  std::vector<int64_t> pings;
  for (int i = 0; i < 100 && pings.size() < 3; ++i) {
    peer.Take();
    At(kestu_thinclient_next_deadline(c, 8));
    if (!ScriptedPeer::Of(peer.Take(), KESTU_MSG_PING).empty()) pings.push_back(now);
  }
  ASSERT_EQ(pings.size(), 3u);
  EXPECT_EQ(pings[1] - pings[0], 500);
  EXPECT_EQ(pings[2] - pings[1], 500);
}

// Told by a readiness set, an update reads a reported socket once, for at
// most the datagrams the report allows, and leaves an unreported one alone.
TEST_F(ThinClientTest, ReadsAReportedSocketOnceAndAnUnreportedOneNotAtAll) {
  Make();
  Connect();
  Send(KESTU_MSG_WELCOME, WelcomePayload(77, 5, 100));
  kestu_thinclient_set_readable(c, 0);
  After(1);
  EXPECT_EQ(Stats().state, KESTU_TC_CONNECTING) << "a socket not reported is not read";
  kestu_thinclient_set_readable(c, 1);
  After(1);
  ASSERT_EQ(Stats().state, KESTU_TC_SYNCING);
  peer.Take();
  for (uint32_t index : {0u, 1u, 2u, 3u}) Send(KESTU_MSG_SNAPSHOT, SnapshotPayload(100, 30, index, 4, Bytes(10, 0)));
  kestu_thinclient_set_readable(c, 0);
  After(1);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK).empty());
  kestu_thinclient_set_readable(c, 1);
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK).size(), 1u) << "a read of one takes one";
  kestu_thinclient_set_readable(c, KESTU_UDP_BURST);
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK).size(), 3u) << "a read of a burst takes the rest";
  EXPECT_EQ(Stats().state, KESTU_TC_READY);
}

struct FailureCase {
  uint8_t type;
  Bytes payload;
  const char* message;
};

TEST_F(ThinClientTest, FailuresCarryTheirTexts) {
  const FailureCase cases[] = {
      {KESTU_MSG_WELCOME, WelcomePayload(77, 5, 100, 60, 20), "version mismatch in WELCOME"},
      {KESTU_MSG_REFUSE, {3}, "rejected: room full"},
      {KESTU_MSG_REFUSE, {9}, "rejected"},
      {KESTU_MSG_REFUSE, {5}, "this server needs a login"},
      {KESTU_MSG_KICK, {2}, "kicked: server shutdown"},
      {KESTU_MSG_KICK, {3}, "kicked"},
  };
  for (const FailureCase& f : cases) {
    kestu_thinclient_destroy(c);
    Make();
    Connect();
    Send(f.type, f.payload);
    After(1);
    kestu_thinclient_stats s = Stats();
    EXPECT_EQ(s.state, KESTU_TC_FAILED) << f.message;
    EXPECT_STREQ(s.message, f.message);
  }
}

// Each queued tick keeps the input it was queued with; a message carries the
// newest four, oldest first.
TEST_F(ThinClientTest, InputsCarryTheNewestFourTicksEachWithItsOwnInput) {
  Make();
  StartPlaying(100);  // ticks 100 to 102 queued with no input; tick 101 came 1 ms ago
  kestu_thinclient_set_input(c, 0x05, -3, 127);
  After(17);  // newest 101, 17 ms without progress: up to tick 104, 100 drops out
  auto inputs = ScriptedPeer::Of(peer.Take(), KESTU_MSG_INPUTS);
  ASSERT_EQ(inputs.size(), 1u);
  ByteBuilder expected;
  expected.u8(4);
  expected.u64(101).u8(0).u8(0).u8(0).u64(102).u8(0).u8(0).u8(0);
  expected.u64(103).u8(0x05).u8(0xfd).u8(0x7f).u64(104).u8(0x05).u8(0xfd).u8(0x7f);
  EXPECT_EQ(inputs[0], expected.bytes);
}

}  // namespace
}  // namespace kestu_test
