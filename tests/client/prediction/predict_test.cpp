/*
 * Tests client prediction. kestu_predict_update takes a room, a player, the inputs the room has
 * not stepped yet and the time in microseconds. kestu_predict_poses then gives the predicted own
 * pose, which must match a second room stepped with the same inputs. The stats counters show
 * whether each update was skipped, appended or rebased, and how large a correction it left or
 * snapped away. Rooms come from room_fixture and start with player 1 at rest.
 */
#include "client/prediction/predict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/kestu_game.h"
#include "tests/game/room/room_fixture.h"

namespace {

using room_fixture::Room;
using room_fixture::Tick;

// Lets unique_ptr free the predictor through kestu_predict_destroy.
struct PredictDeleter {
  void operator()(kestu_predict* p) const { kestu_predict_destroy(p); }
};
using Predict = std::unique_ptr<kestu_predict, PredictDeleter>;

// The third argument, 12, is the correction fade rate that the decay test's exp(-12 * 0.1)
// assumes.
Predict MakePredict() { return Predict(kestu_predict_create(8.0f, 2.0f, 12.0f)); }

constexpr uint8_t kRight = KESTU_BUTTON_RIGHT;

// A flat room with player 1 standing still after a second.
Room Standing() {
  // The player spawns at (0, 1.2) above flat ground.
  Room room = room_fixture::DescRoom(room_fixture::Flat("\"spawn\": [0, 1.2], "));
  Tick join(0);
  // The join step plus 59 idle steps make the 60 steps of the second.
  join.Join(1).Input(1, 0);
  room_fixture::Step(room.get(), join);
  room_fixture::StepIdle(room.get(), 59);
  return room;
}

// Steps the room one tick with this input for player 1 at the room's current tick.
void StepWith(kestu_room* room, const kestu_input& input) {
  Tick t(kestu_room_tick(room));
  t.Input(1, input.buttons, input.stick_x, input.stick_y);
  room_fixture::Step(room, t);
}

// Finds player 1's entity id, then scans the entity list for that id's position; it fails the test
// when the player is missing.
kpVec2 PlayerAt(const kestu_room* room) {
  kestu_entity_id id = 0;
  EXPECT_TRUE(kestu_room_player_entity(room, 1, &id));
  std::vector<kestu_entity_info> infos(KESTU_ROOM_SLOTS);
  const int n = kestu_room_entities(room, infos.data(), KESTU_ROOM_SLOTS);
  for (int i = 0; i < n; ++i)
    if (infos[i].id == id) return infos[i].position;
  ADD_FAILURE() << "no player";
  return {};
}

// The test takes the first pose as the own character's.
kestu_predict_pose OwnPose(const kestu_predict* p, uint64_t now_us) {
  kestu_predict_pose poses[KESTU_PREDICT_BODIES];
  EXPECT_GT(kestu_predict_poses(p, now_us, poses, KESTU_PREDICT_BODIES), 0);
  return poses[0];
}

kestu_predict_stats Stats(const kestu_predict* p) {
  kestu_predict_stats s;
  kestu_predict_stats_get(&s, p);
  return s;
}

// n identical inputs holding the right button with the stick centred.
std::vector<kestu_input> Running(int n) { return std::vector<kestu_input>(size_t(n), kestu_input{1, kRight, 0, 0}); }

// Fixed recorded hashes: any change to how the tick and inputs are hashed changes them, and even
// the empty list has a fixed value.
TEST(PredictChangeHash, MatchesTheRecordedValues) {
  const kestu_input one[] = {{1, 4, 10, -3}};
  const kestu_input two[] = {{1, 4, 10, -3}, {1, 0, 0, 0}};
  EXPECT_EQ(kestu_predict_change_hash(100, one, 1), 0xe8beac511181a23dull);
  EXPECT_EQ(kestu_predict_change_hash(100, two, 2), 0xaa513007a4b2e616ull);
  EXPECT_EQ(kestu_predict_change_hash(0, nullptr, 0), 0x14650fb0739d0383ull);
}

// The own character predicted over the pending inputs lands where the room
// puts it once it has stepped them.
TEST(Predict, OwnPoseFollowsTheRoomSteppedWithThePendingInputs) {
  // 24 is the most inputs replayed (see ReplaysOnlyTheNewest24).
  for (int n : {1, 6, 24}) {
    Room room = Standing();
    Room reference = Standing();
    const std::vector<kestu_input> inputs = Running(n);
    Predict p = MakePredict();
    kestu_predict_update(p.get(), room.get(), 1, inputs.data(), n, 1000000);
    for (const kestu_input& in : inputs) StepWith(reference.get(), in);
    // The pose is asked for 20 ms after the update.
    const kestu_predict_pose pose = OwnPose(p.get(), 1000000 + 20000);
    const kpVec2 truth = PlayerAt(reference.get());
    EXPECT_NEAR(pose.x, truth.x, 0.01f) << n << " inputs";
    EXPECT_NEAR(pose.y, truth.y, 0.01f) << n << " inputs";
    // Checks that the inputs moved the player, so a match is not trivial.
    EXPECT_GT(truth.x, PlayerAt(room.get()).x) << "the inputs moved the character";
  }
}

// Skip, append and rebase, as the statistics count them.
TEST(Predict, SkipsAppendsAndRebases) {
  Room room = Standing();
  Predict p = MakePredict();
  std::vector<kestu_input> inputs = Running(3);
  kestu_predict_update(p.get(), room.get(), 1, inputs.data(), 2, 1000000);
  EXPECT_EQ(Stats(p.get()).rebases, 1u);

  // Same room tick and same inputs: the update does nothing.
  kestu_predict_update(p.get(), room.get(), 1, inputs.data(), 2, 1010000);
  EXPECT_EQ(Stats(p.get()).rebases, 1u) << "nothing changed: skipped";
  EXPECT_EQ(Stats(p.get()).appends, 0u);

  // The old inputs are a prefix of the new ones at the same tick, so one input is stepped onto the
  // prediction.
  kestu_predict_update(p.get(), room.get(), 1, inputs.data(), 3, 1020000);
  EXPECT_EQ(Stats(p.get()).appends, 1u) << "one more input at the same tick";
  EXPECT_EQ(Stats(p.get()).pending, 3);

  // The room stepped the first input itself, so the rest are replayed from the new room state.
  StepWith(room.get(), inputs[0]);
  kestu_predict_update(p.get(), room.get(), 1, inputs.data() + 1, 2, 1030000);
  EXPECT_EQ(Stats(p.get()).rebases, 2u) << "the room moved on";
  EXPECT_LT(Stats(p.get()).correction, 0.001f) << "the prediction was right: no correction";

  // A changed input the prediction already used forces a rebase, not an append.
  inputs[1].buttons = 0;
  kestu_predict_update(p.get(), room.get(), 1, inputs.data() + 1, 2, 1040000);
  EXPECT_EQ(Stats(p.get()).rebases, 3u) << "another input at the same tick";
}

TEST(Predict, ReplaysOnlyTheNewest24) {
  Room room = Standing();
  Predict p = MakePredict();
  std::vector<kestu_input> inputs = Running(30);
  // The six LEFT inputs are the oldest and fall outside the 24 kept, so the second update matches
  // the kept inputs.
  for (int i = 0; i < 6; ++i) inputs[size_t(i)].buttons = KESTU_BUTTON_LEFT;
  kestu_predict_update(p.get(), room.get(), 1, inputs.data(), 30, 1000000);
  EXPECT_EQ(Stats(p.get()).pending, 24);
  kestu_predict_update(p.get(), room.get(), 1, inputs.data() + 6, 24, 1010000);
  EXPECT_EQ(Stats(p.get()).rebases, 1u) << "the same 24 inputs: skipped";
}

// A room that disagrees with the prediction leaves a correction that fades,
// and one beyond the snap distance is dropped.
TEST(Predict, CorrectionsDecayAndLongOnesSnap) {
  struct Case {
    float push;  // m/s added to the character's velocity behind the prediction's back
    bool snaps;
  };
  // A 20 m/s push leaves a correction that fades; a 300 m/s push moves the player past the snap
  // distance.
  for (const Case c : {Case{20.0f, false}, Case{300.0f, true}}) {
    Room room = Standing();
    Predict p = MakePredict();
    const std::vector<kestu_input> inputs = Running(2);
    kestu_predict_update(p.get(), room.get(), 1, inputs.data(), 2, 1000000);
    kestu_entity_id own = 0;
    ASSERT_TRUE(kestu_room_player_entity(room.get(), 1, &own));
    // The push changes the room and not the prediction, so they disagree after the next step.
    kestu_room_perturb(room.get(), own, c.push);
    StepWith(room.get(), inputs[0]);
    kestu_predict_update(p.get(), room.get(), 1, inputs.data() + 1, 1, 1016000);
    const kestu_predict_stats s = Stats(p.get());
    EXPECT_EQ(s.snaps, c.snaps ? 1u : 0u) << c.push;
    if (c.snaps) {
      EXPECT_EQ(s.correction, 0.0f);
      continue;
    }
    ASSERT_GT(s.correction, 0.05f);
    const kestu_predict_pose before = OwnPose(p.get(), 1040000);
    // Half a second passes, but one fade step covers at most 0.1 s. exp(-1.2) is about 0.30, so
    // the pose should move about 0.70 of the correction.
    kestu_predict_update(p.get(), room.get(), 1, inputs.data() + 1, 1, 1516000);  // 0.5 s later, nothing new
    const kestu_predict_pose after = OwnPose(p.get(), 1540000);
    const float kept = std::exp(-12.0f * 0.1f);  // the step is limited to 0.1 s
    const float moved = std::hypot(before.x - after.x, before.y - after.y);
    EXPECT_NEAR(moved, s.correction * (1.0f - kept), 0.002f);
  }
}

// There are no poses for a player absent from the room, after a reset, or after an update with no
// room.
TEST(Predict, EmptiesWithoutTheOwnCharacterAndWhenReset) {
  Room room = Standing();
  Predict p = MakePredict();
  const std::vector<kestu_input> inputs = Running(2);
  kestu_predict_pose poses[4];
  kestu_predict_update(p.get(), room.get(), 1, inputs.data(), 2, 1000000);
  EXPECT_GT(kestu_predict_poses(p.get(), 1000000, poses, 4), 0);
  kestu_predict_update(p.get(), room.get(), 7, inputs.data(), 2, 1010000);
  EXPECT_EQ(kestu_predict_poses(p.get(), 1010000, poses, 4), 0) << "player 7 is not in the room";
  kestu_predict_update(p.get(), room.get(), 1, inputs.data(), 2, 1020000);
  kestu_predict_reset(p.get());
  EXPECT_EQ(kestu_predict_poses(p.get(), 1020000, poses, 4), 0);
  kestu_predict_update(p.get(), nullptr, 1, inputs.data(), 2, 1030000);
  EXPECT_EQ(kestu_predict_poses(p.get(), 1030000, poses, 4), 0);
}

}  // namespace
