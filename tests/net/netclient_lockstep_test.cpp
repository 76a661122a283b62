// The net client's lockstep on a fake clock against a scripted peer: the
// record ring, gaps, playout, hashes, inputs, the lead, actions and the game
// records.
#include <gtest/gtest.h>

#include "tests/net/netclient_fixture.h"

namespace {

using kestu_test::ByteBuilder;
using kestu_test::Bytes;
using kestu_test::EmptyRecords;
using kestu_test::ScriptedPeer;

uint64_t U64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(b[at + size_t(i)]) << (8 * i);
  return v;
}

Bytes Pong(uint64_t echo, uint64_t server_tick, int64_t late = -1) {
  ByteBuilder b;
  b.u64(echo).u64(server_tick);
  if (late >= 0) b.u32(uint64_t(late));
  return b.bytes;
}

class Lockstep : public kestu_test::NetClientTest {
 protected:
  // Running at the tick with playout off, so every ready record is stepped.
  void Unpaced(uint64_t tick, uint8_t interval = 60) {
    Make();
    kestu_netclient_set_playout(c, false);
    StartRunning(tick, interval);
  }
};

// Records 100 to 110 arrive without 103, so only 100, 101 and 102 are stepped and the room waits
// at 103. The NACK goes out in the following update and covers the missing tick up to the newest
// minus one (103 to 109).
TEST_F(Lockstep, AMissingRecordIsAskedForOncePer100Ms) {
  Unpaced(100);
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(100, 110, {103}));
  After(1);
  EXPECT_EQ(Stats().tick, 103u);
  EXPECT_EQ(Stats().steps, 3u);
  // Drops what the first update sent, so the next Take holds only what the following update
  // produced.
  peer.Take();
  After(1);
  std::vector<Bytes> nack = ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK);
  ASSERT_EQ(nack.size(), 1u);
  EXPECT_EQ(nack[0], ByteBuilder().u64(103).u64(109).bytes) << "up to the newest - 1";
  EXPECT_EQ(Stats().nacks, 1u);
  // Exactly 100 ms after the first NACK nothing is resent, and one more millisecond brings the
  // resend. The gap must exceed 100 ms, and the stall is counted once for the whole wait.
  After(100);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK).empty());
  EXPECT_EQ(Stats().stalls, 1u) << "nothing is counted within the 100 ms";
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK).size(), 1u);
  // Never more than 127 ticks past the first.
  peer.Send(c, KESTU_MSG_PONG, Pong(1, 400));
  After(101);
  nack = ScriptedPeer::Of(peer.Take(), KESTU_MSG_NACK);
  ASSERT_EQ(nack.size(), 1u);
  EXPECT_EQ(nack[0], ByteBuilder().u64(103).u64(230).bytes);
  // Once 103 arrives, the records 104 to 110 already held are stepped in the same update, bringing
  // the tick to 111.
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(103, 103));
  After(1);
  EXPECT_EQ(Stats().tick, 111u) << "the filled gap releases the rest";
}

// The server tick 601 leaves the room 501 behind. That distance makes the client send RESYNC
// instead of NACK, and far_resyncs is counted apart from resyncs.
TEST_F(Lockstep, FarBehindAsksForASnapshotEveryTwoSeconds) {
  Unpaced(100);
  peer.Send(c, KESTU_MSG_PONG, Pong(1, 601));
  After(1);
  std::vector<kestu_test::SentMessage> sent = peer.Take();
  EXPECT_EQ(ScriptedPeer::Of(sent, KESTU_MSG_RESYNC).size(), 1u);
  EXPECT_TRUE(ScriptedPeer::Of(sent, KESTU_MSG_NACK).empty());
  // After 2000 ms no second RESYNC goes out, and after one more millisecond one does.
  After(2000);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_RESYNC).empty());
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_RESYNC).size(), 1u);
  EXPECT_EQ(Stats().far_resyncs, 2u);
  EXPECT_EQ(Stats().resyncs, 0u);
}

// The second copy in the same batch and the third copy after stepping are both dropped. Steps stay
// at 6, nothing is buffered and the tick stays at 106.
TEST_F(Lockstep, RepeatedAndSteppedRecordsChangeNothing) {
  Unpaced(100);
  peer.Send(c, {{KESTU_MSG_RECORDS, EmptyRecords(100, 105)}, {KESTU_MSG_RECORDS, EmptyRecords(100, 105)}});
  After(1);
  EXPECT_EQ(Stats().steps, 6u);
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(100, 105));
  After(1);
  EXPECT_EQ(Stats().steps, 6u);
  EXPECT_EQ(Stats().buffer, 0);
  EXPECT_EQ(Stats().tick, 106u);
}

// Playout stays on here because Make is called without set_playout, so the target is computed from
// arrival times.
TEST_F(Lockstep, PlayoutTargetFollowsTheSpreadOfArrivals) {
  struct Case {
    int spread_ms;
    int32_t target;
  };
  for (const Case& k : {Case{50, 5}, Case{600, 30}}) {
    // Each case starts from a fresh client, so arrivals from the previous case do not shape this
    // target.
    kestu_netclient_destroy(c);
    Make();
    StartRunning(100);
    int64_t t0 = now + 10;
    // Three ticks are 50 ms: arrivals on time but for one that is late by the spread.
    for (int i = 0; i <= 8; ++i) {
      // One record every 50 ms, each three ticks past the one before. The ninth record arrives
      // spread_ms late. Calling At(now) a second time at the same time lets the client read the
      // datagram at exactly that arrival time.
      At(t0 + int64_t(i) * 50 + (i == 8 ? k.spread_ms : 0));
      peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(200 + uint64_t(i) * 3, 200 + uint64_t(i) * 3));
      At(now);
    }
    EXPECT_EQ(Stats().target, k.target) << k.spread_ms;
    EXPECT_NEAR(Stats().jitter, float(k.spread_ms), 0.01f);
  }
}

// The target is pinned at 5 and a run of ready records is given. Over 50 ms, three ticks of time,
// the client steps: run 5 gives 3 steps with nothing carried, run 7 gives 3 with 0.3 left, run 4
// gives 2 with 0.7 left, and run 20 gives 12.
TEST_F(Lockstep, PacingRateFollowsTheRunAgainstTheTarget) {
  struct Case {
    uint64_t run;
    uint64_t steps;  // in 50 ms, three ticks of time
    double carried;  // what the accumulator keeps
  };
  const Case cases[] = {{20, 12, 0.0}, {7, 3, 0.3}, {5, 3, 0.0}, {4, 2, 0.7}};
  for (const Case& k : cases) {
    kestu_netclient_destroy(c);
    Make();
    StartRunning(100);
    // Writes the target straight into the client so the run is compared against a known value, not
    // one learned from arrivals.
    c->target = 5;
    After(10);  // the first paced update only starts the clock
    ASSERT_TRUE(c->caught_up);
    peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(100, 100 + k.run - 1));
    // Taken after the 10 ms update, so only the steps of the 50 ms update are counted.
    uint64_t before = Stats().steps;
    After(50);
    EXPECT_EQ(Stats().steps - before, k.steps) << k.run;
    EXPECT_NEAR(c->accumulator, k.carried, 1e-9) << k.run;
  }
}

TEST_F(Lockstep, HashReportsGoOutAtTheIntervalAndServerHashesAreChecked) {
  Unpaced(50, 60);
  Bytes snap = kestu_test::RoomSnapshotAt(50);
  // A separate room is restored from the same snapshot and stepped with the same empty records,
  // giving the hashes the client should compute.
  std::unique_ptr<kestu_room, void (*)(kestu_room*)> owned(kestu_room_restore(snap.data(), snap.size(), 1),
                                                           kestu_room_destroy);
  kestu_room* reference = owned.get();
  ASSERT_NE(reference, nullptr);
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  static kestu_record record;
  for (uint64_t t = 50; t <= 125; ++t) {
    record = kestu_record{};
    record.tick = t;
    ASSERT_EQ(kestu_room_step(reference, &record), 0);
    // The hash is kept after a step that reaches a multiple of the interval, so ticks 60 and 120
    // are kept for steps 50 to 125.
    if ((t + 1) % 60 == 0) expected.emplace_back(t + 1, kestu_room_hash(reference));
  }
  // The server hash for 60 arrives before the records. It waits until the client reaches that tick
  // and is then checked once.
  peer.Send(c, KESTU_MSG_HASH, ByteBuilder().u64(60).u64(expected[0].second).bytes);
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(50, 125));
  After(1);
  std::vector<Bytes> reports = ScriptedPeer::Of(peer.Take(), KESTU_MSG_HASH_REPORT);
  ASSERT_EQ(reports.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Each report carries the tick and then the hash.
    EXPECT_EQ(reports[i], ByteBuilder().u64(expected[i].first).u64(expected[i].second).bytes);
  }
  EXPECT_EQ(Stats().hash_checks, 1u);
  EXPECT_EQ(Stats().mismatches, 0u);

  // A wrong one: DESYNC with both hashes, a line on standard error, RESYNC.
  testing::internal::CaptureStderr();
  // Flipping the lowest bit makes the server's hash for 180 certainly differ from the client's.
  uint64_t wrong = expected[1].second ^ 1;
  peer.Send(c, KESTU_MSG_HASH, ByteBuilder().u64(180).u64(wrong).bytes);
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(126, 185));
  After(2001);
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<kestu_test::SentMessage> sent = peer.Take();
  std::vector<Bytes> desync = ScriptedPeer::Of(sent, KESTU_MSG_DESYNC);
  ASSERT_EQ(desync.size(), 1u);
  // DESYNC carries the tick, the client's own hash, the server's hash, and then the
  // length-prefixed name the client was created with (13 bytes, "scripted test").
  EXPECT_EQ(U64(desync[0], 0), 180u);
  uint64_t own = U64(desync[0], 8);
  EXPECT_EQ(U64(desync[0], 16), wrong);
  EXPECT_EQ(Bytes(desync[0].begin() + 24, desync[0].end()), ByteBuilder().u8(13).text("scripted test").bytes);
  EXPECT_EQ(ScriptedPeer::Of(sent, KESTU_MSG_RESYNC).size(), 1u);
  char line[160];
  snprintf(line, sizeof(line), "DESYNC at tick 180: own %016llx server %016llx; reporting and resyncing\n",
           (unsigned long long)own, (unsigned long long)wrong);
  EXPECT_EQ(err, line);
  EXPECT_EQ(Stats().mismatches, 1u);
  EXPECT_EQ(Stats().resyncs, 1u);
}

TEST_F(Lockstep, AServerHashForATickTheRingNoLongerHoldsIsForgotten) {
  Unpaced(50, 0);
  // In parts the ring can hold, each stepped before the next arrives.
  for (uint64_t t = 50; t < 1100; t += 500) {
    peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(t, std::min<uint64_t>(t + 499, 1099)));
    After(1);
  }
  ASSERT_EQ(Stats().tick, 1100u);
  peer.Send(c, KESTU_MSG_HASH, ByteBuilder().u64(60).u64(1).bytes);
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(1100, 1100));
  After(1);
  EXPECT_EQ(Stats().hash_checks, 0u);
  EXPECT_EQ(Stats().mismatches, 0u);
  // The stale server hash is dropped, not kept waiting, and it is never counted as a check.
  EXPECT_FALSE(c->server_hash_pending);
}

TEST_F(Lockstep, NoHashReportsWithAnIntervalOfZero) {
  Unpaced(50, 0);
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(50, 130));
  After(1);
  // 81 ticks are stepped, passing 60 and 120, yet no reports go out because the interval is zero.
  EXPECT_EQ(Stats().tick, 131u);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_HASH_REPORT).empty());
}

TEST_F(Lockstep, JoinAndInputsFollowTheirRules) {
  Make();
  StartRunning(100, 60, 77, 5);
  const std::vector<kestu_test::SentMessage>& sent = after_start;
  std::vector<Bytes> join = ScriptedPeer::Of(sent, KESTU_MSG_JOIN);
  ASSERT_EQ(join.size(), 1u) << "caught up and not in the room";
  // JOIN carries the room's tick at the moment it caught up.
  EXPECT_EQ(join[0], ByteBuilder().u64(100).bytes);
  std::vector<Bytes> inputs = ScriptedPeer::Of(sent, KESTU_MSG_INPUTS);
  ASSERT_EQ(inputs.size(), 1u);
  // Every tick from the room's up to the estimate + lead + delay + 1 is queued.
  ASSERT_EQ(inputs[0][0], 3);
  EXPECT_EQ(U64(inputs[0], 1), 100u);
  EXPECT_EQ(U64(inputs[0], 23), 102u);

  kestu_netclient_set_input(c, 0x04, -20, 0);
  std::vector<int64_t> sent_at;
  for (int i = 0; i < 40; ++i) {
    After(16);
    std::vector<Bytes> m = ScriptedPeer::Of(peer.Take(0), KESTU_MSG_INPUTS);
    if (!m.empty()) {
      sent_at.push_back(now);
      // In the last entry, the two bytes right after its tick hold the 0x04 and -20 given to
      // set_input.
      EXPECT_EQ(m.back()[m.back()[0] * 11 - 2], 0x04);
      EXPECT_EQ(int8_t(m.back()[m.back()[0] * 11 - 1]), -20);
    }
  }
  ASSERT_GE(sent_at.size(), 4u);
  EXPECT_EQ(sent_at[1] - sent_at[0], 16);
  EXPECT_EQ(sent_at[2] - sent_at[1], 16) << "a change goes out in three passes in a row";
  // After the three sends in a row, the same input is resent only after about 250 ms: more than
  // 249 ms, and at most one 16 ms update later.
  EXPECT_GT(sent_at[3] - sent_at[2], 249);
  EXPECT_LE(sent_at[3] - sent_at[2], 250 + 16);

  // The queue keeps 32; a far server tick neither hangs nor grows it.
  peer.Send(c, KESTU_MSG_PONG, Pong(1, 5000000000ull));
  After(16);
  EXPECT_EQ(c->input_queue_length, 32);
  EXPECT_EQ(c->input_queue[31].tick, c->next_input_tick - 1);
  kestu_input pending[64];
  int n = kestu_netclient_pending_inputs(c, pending, 64);
  EXPECT_EQ(n, 32);
  // Pending inputs carry the player number from the welcome (5).
  EXPECT_EQ(pending[0].player, 5u);
}

// On a lossy network a record near the head is nearly always missing and a
// round trip away. Caught up (and JOIN) comes once the backlog the snapshot
// came with is stepped, not only once the room is within 2 of the newest.
TEST_F(Lockstep, JoinFollowsTheBacklogEvenWithAHoleNearTheHead) {
  Make();
  Connect();
  peer.Send(c, KESTU_MSG_WELCOME, kestu_test::WelcomePayload(77, 5, 100));
  After(1);
  // These records come before the snapshot, so they are held. The snapshot then restores tick 100
  // and steps 100 to 119, stopping at the hole at 120.
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(100, 140, {120}));
  After(1);
  SendSnapshot(100);
  After(1);
  EXPECT_EQ(Stats().tick, 120u);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_JOIN).empty()) << "the backlog is not yet stepped";
  EXPECT_EQ(Stats().join, 0);

  // The hole is filled while a new one opens twelve ticks short of the head.
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(120, 120));
  // Filling 120 releases 121 to 151. The hole at 152 keeps the room 12 short of the newest (164),
  // yet the backlog is stepped, so the client is caught up and JOIN carries 152.
  peer.Send(c, KESTU_MSG_RECORDS, EmptyRecords(141, 164, {152}));
  After(16);
  kestu_netclient_stats s = Stats();
  EXPECT_EQ(s.tick, 152u);
  EXPECT_EQ(s.newest, 164u);
  EXPECT_GT(s.join, 0) << "caught up";
  std::vector<Bytes> join = ScriptedPeer::Of(peer.Take(), KESTU_MSG_JOIN);
  ASSERT_EQ(join.size(), 1u);
  EXPECT_EQ(join[0], ByteBuilder().u64(152).bytes);
}

// A PING the server answers only after an outage (more than a second
// without a datagram) measured the outage, not the round trip: the PONGs
// that come with the server's return are not taken, later ones are; the
// server's last word is kept for the console.
TEST_F(Lockstep, ARoundTripThatWaitedOutAnOutageIsNotTaken) {
  Make();
  StartRunning(100);
  struct Heard {
    int64_t at, sent;  // received, echoed
    float rtt;         // after it
  };
  // The first round trip taken is used as it is (500 − 479 = 21). Later samples are blended as 0.8
  // of the old value plus 0.2 of the new one, here 2700 − 2649 = 51.
  const float first = 21.0f;
  const float second = 0.8f * first + 0.2f * 51.0f;
  const Heard pongs[] = {
      {500, 479, first},
      {2600, 1000, first},                          // sent within the outage of 2.1 s
      {2601, 490, first},                           // sent before it, come just after
      {2700, 2649, second},                         // sent after the server was heard again
      {3700, 3600, 0.8f * second + 0.2f * 100.0f},  // a second of silence is no outage
  };
  for (const Heard& p : pongs) {
    // Sending one millisecond before the update at p.at makes the PONG read at p.at, which is also
    // the heard time checked below.
    At(p.at - 1);
    peer.Send(c, KESTU_MSG_PONG, Pong(uint64_t(p.sent), 100));
    At(p.at);
    EXPECT_FLOAT_EQ(Stats().rtt, p.rtt) << p.at << " " << p.sent;
    EXPECT_EQ(Stats().heard_ms, p.at);
    EXPECT_EQ(Stats().state, KESTU_NET_RUNNING);
  }
}

TEST_F(Lockstep, RoundTripAndLateCountsMoveTheLead) {
  Make();
  StartRunning(100);
  // The PONG echoing 900 is read at 1001, giving a round trip of 101. As the first sample, it
  // replaces the value outright.
  At(1000);
  peer.Send(c, KESTU_MSG_PONG, Pong(900, 100, 0));
  After(1);
  EXPECT_FLOAT_EQ(Stats().rtt, 101.0f);
  // A late count of 3 raises the lead once.
  peer.Send(c, KESTU_MSG_PONG, Pong(990, 100, 3));
  After(10);
  EXPECT_FLOAT_EQ(Stats().rtt, 0.8f * 101.0f + 0.2f * 21.0f);
  EXPECT_EQ(Stats().raises, 1u);
  EXPECT_EQ(Stats().late_reported, 3u);
  EXPECT_EQ(c->input_lead, 1);
  // A higher late count (5) only 200 ms later is recorded but does not raise the lead, because
  // less than 500 ms has passed since the last raise.
  At(now + 200);
  peer.Send(c, KESTU_MSG_PONG, Pong(now, 100, 5));
  After(1);
  EXPECT_EQ(c->input_lead, 1) << "no raise within 500 ms";
  EXPECT_EQ(Stats().late_reported, 5u);
  // Unchanged counts every second; the lead falls once more than 5 s have
  // passed since both the last increase and the last change.
  int64_t increase = now;
  for (int64_t k = 1; k <= 5; ++k) {
    At(increase + 1000 * k - 1);
    peer.Send(c, KESTU_MSG_PONG, Pong(now, 100, 5));
    At(increase + 1000 * k);
  }
  EXPECT_EQ(c->input_lead, 1) << "5 s are not more than 5 s";
  peer.Send(c, KESTU_MSG_PONG, Pong(now, 100, 5));
  After(1);
  EXPECT_EQ(c->input_lead, 0) << "quiet for more than 5 s";

  // An echo from the future makes the round trip negative: PING carries 0.
  peer.Send(c, KESTU_MSG_PONG, Pong(uint64_t(now) + 100000, 100, 5));
  After(1);
  EXPECT_LT(Stats().rtt, 0.0f);
  peer.Take();
  After(500);
  std::vector<Bytes> ping = ScriptedPeer::Of(peer.Take(), KESTU_MSG_PING);
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(ping[0], ByteBuilder().u64(uint64_t(now)).u16(0).bytes);
}

TEST_F(Lockstep, ActionsAreResentUntilAStatusEchoesThem) {
  Make();
  StartRunning(100);
  // The action queue holds eight. The ninth call is dropped, not queued.
  for (int i = 0; i < 9; ++i) kestu_netclient_game_action(c, uint8_t(i + 1), 7);
  EXPECT_EQ(c->action_length, 8) << "the ninth is ignored";
  After(1);
  std::vector<Bytes> action = ScriptedPeer::Of(peer.Take(), KESTU_MSG_ACTION);
  ASSERT_EQ(action.size(), 1u);
  // ACTION carries the sequence, the kind and the value: sequence 1 for the first queued action
  // (kind 1, value 7).
  EXPECT_EQ(action[0], (Bytes{1, 1, 7}));
  // Only one action is out at a time. It is resent after 150 ms, not at 149.
  After(149);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_ACTION).empty());
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_ACTION).size(), 1u);
  // The first byte of STATUS echoes the action sequence. Echoing 1 releases the next action, which
  // goes out with sequence 2.
  Bytes status = ByteBuilder()
                     .u8(1)
                     .u8(2)
                     .u8(0)
                     .u16(3)
                     .u64(10)
                     .u64(0)
                     .u64(20)
                     .u16(5)
                     .zeros(16)
                     .zeros(12)
                     .u8(1)
                     .u8(2)
                     .u8(8)
                     .u8(2)
                     .u8(4)
                     .u8(9)
                     .bytes;
  ASSERT_EQ(status.size(), 65u);
  peer.Send(c, KESTU_MSG_STATUS, status);
  After(1);
  action = ScriptedPeer::Of(peer.Take(), KESTU_MSG_ACTION);
  ASSERT_EQ(action.size(), 1u);
  EXPECT_EQ(action[0], (Bytes{2, 2, 7}));
  kestu_game_status got;
  ASSERT_TRUE(kestu_netclient_game_status(c, &got));
  EXPECT_EQ(got.attribute_points, 5);
  ASSERT_EQ(got.item_count, 2);
  EXPECT_EQ(got.items[1], 9);
  // The sequence after 255 is 1.
  c->action_sequence = 254;
  c->action_awaiting = false;
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_ACTION).back()[0], 255);
  status[0] = 255;
  peer.Send(c, KESTU_MSG_STATUS, status);
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_ACTION).back()[0], 1);
}

TEST_F(Lockstep, GameRecordsKeepTheirTables) {
  Make();
  StartRunning(100);
  At(1000);
  // Two entries, ids 11 and 12. Each has a u32 id, three u16 and three u8 fields, and the first u8
  // of id 12 is 3.
  Bytes others = ByteBuilder()
                     .u8(2)
                     .u32(11)
                     .u16(50)
                     .u16(100)
                     .u16(0)
                     .u8(0)
                     .u8(0)
                     .u8(0)
                     .u32(12)
                     .u16(60)
                     .u16(100)
                     .u16(0)
                     .u8(3)
                     .u8(0)
                     .u8(0)
                     .bytes;
  peer.Send(c, KESTU_MSG_OTHERS, others);
  After(1);
  kestu_game_other o;
  ASSERT_TRUE(kestu_netclient_game_other(c, 12, &o));
  EXPECT_EQ(o.monster_kind, 3);
  // The entries were read at 1001 and last just under 3000 ms: still present at 3999 ms old, gone
  // at 3000 ms.
  At(1001 + 2999);
  EXPECT_TRUE(kestu_netclient_game_other(c, 11, &o));
  At(1001 + 3000);
  EXPECT_FALSE(kestu_netclient_game_other(c, 11, &o)) << "3 s old";

  // Resending the entries at 4001 refreshes id 11, while the death event in the same update
  // removes id 12.
  peer.Send(c, KESTU_MSG_OTHERS, others);
  Bytes death = ByteBuilder().u8(4).u32(0).u32(12).u16(0).u32(0).u32(0).bytes;
  peer.Send(c, KESTU_MSG_EVENT, death);
  After(1);
  EXPECT_TRUE(kestu_netclient_game_other(c, 11, &o));
  EXPECT_FALSE(kestu_netclient_game_other(c, 12, &o)) << "a death empties the subject at once";
  for (int i = 0; i < 40; ++i) {
    peer.Send(c, KESTU_MSG_EVENT, ByteBuilder().u8(1).u32(0).u32(11).u16(uint64_t(i)).u32(0).u32(0).bytes);
  }
  After(1);
  kestu_game_event events[64];
  // The event list keeps the newest 32 of the 40, oldest first, so the amounts run from 8 to 39.
  ASSERT_EQ(kestu_netclient_game_events(c, events, 64), 32);
  EXPECT_EQ(events[0].amount, 8) << "oldest first";
  EXPECT_EQ(events[31].amount, 39);
  // Asking for fewer returns the newest ones, still in order, so the third of three is 39.
  ASSERT_EQ(kestu_netclient_game_events(c, events, 3), 3);
  EXPECT_EQ(events[2].amount, 39);

  for (uint32_t id = 1; id <= 129; ++id) {
    std::string name = "p" + std::to_string(id) + "x";
    peer.Send(c, KESTU_MSG_NAMES, ByteBuilder().u8(1).u32(id).u8(name.size()).text(name).bytes);
  }
  After(1);
  // The table holds 128 names. The 129th replaces the entry at the cursor, which is id 1, while id
  // 2 is kept. Id 0 is never found.
  EXPECT_EQ(kestu_netclient_player_name(c, 1), nullptr) << "the 129th took the cursor's entry";
  ASSERT_NE(kestu_netclient_player_name(c, 129), nullptr);
  EXPECT_STREQ(kestu_netclient_player_name(c, 129), "p129x");
  EXPECT_STREQ(kestu_netclient_player_name(c, 2), "p2x");
  EXPECT_EQ(kestu_netclient_player_name(c, 0), nullptr);
}

}  // namespace
