// The room's views and queries, and the save export round trip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/game/room/fixture_rooms.h"
#include "tests/game/room/room_fixture.h"

namespace {

using namespace room_fixture;

// kestu_room_entities writes at most the capacity it is given and returns how many it wrote, so
// capacities 0 and 2 return exactly those; this room holds at least six entities. The sixth, id
// 0x00010005, is a box drawn as a polygon of half width 0.5, resting at height 2.5 and facing 1.
TEST(RoomViews, EntitiesFillUpToTheCapacity) {
  Room room = SceneRoom("pyramid", 3);
  kestu_entity_info infos[6];
  EXPECT_EQ(kestu_room_entities(room.get(), infos, 0), 0);
  EXPECT_EQ(kestu_room_entities(room.get(), infos, 2), 2);
  ASSERT_EQ(kestu_room_entities(room.get(), infos, 6), 6);
  EXPECT_EQ(infos[5].id, 0x00010005u);
  EXPECT_EQ(infos[5].kind, KESTU_ENTITY_BOX);
  EXPECT_EQ(infos[5].position.y, 2.5f);
  EXPECT_EQ(infos[5].shape, KESTU_VIEW_POLYGON);
  EXPECT_EQ(infos[5].extent_x, 0.5f);
  EXPECT_EQ(infos[5].facing, 1);
}

// A player's number in the room is its place, whatever its id: a newcomer
// takes the place the first to leave freed.
TEST(RoomViews, PlayersAreNumberedByTheirPlaces) {
  // Joins 65, 70 and 80 take places 0, 1 and 2; leaving frees place 1, and 90, joining a tick
  // later, takes it instead of a new place 3.
  Room room = SceneRoom("pile", 0);
  Tick join(0);
  join.Join(65).Join(70).Join(80);
  Step(room.get(), join);
  Tick leave(1);
  leave.Leave(70);
  Step(room.get(), leave);
  Tick again(2);
  again.Join(90);
  Step(room.get(), again);
  EXPECT_EQ(kestu_room_player_place(room.get(), 65), 0);
  EXPECT_EQ(kestu_room_player_place(room.get(), 90), 1);
  EXPECT_EQ(kestu_room_player_place(room.get(), 80), 2);
  EXPECT_EQ(kestu_room_player_place(room.get(), 70), -1) << "left";
  EXPECT_EQ(kestu_room_player_place(room.get(), 1), -1) << "never joined";
}

// Eight strikers swinging at the air every 31 ticks make eight impacts a round.
TEST(RoomViews, ImpactRingKeepsTheLast32OldestFirst) {
  Room room = SceneRoom("pyramid", 0);
  Tick join(0);
  // Players stand 3 m apart, from x -12 to 9, so every strike meets only air yet still records an
  // impact; mode 1 is a strike, as the step tests show.
  for (uint32_t p = 1; p <= 8; ++p) join.Join(p * 10, float(p) * 3.0f - 15.0f, 1.0f).Equipment(p * 10, 1);
  Step(room.get(), join);
  for (int round = 0; round < 5; ++round) {
    Tick press(kestu_room_tick(room.get()));
    for (uint32_t p = 1; p <= 8; ++p) press.Input(p * 10, KESTU_BUTTON_ATTACK);
    Step(room.get(), press);
    // Thirty ticks with attack explicitly released make each round 31 ticks long and let the next
    // press count as a new one.
    for (int i = 0; i < 30; ++i) {
      Tick idle(kestu_room_tick(room.get()));
      for (uint32_t p = 1; p <= 8; ++p) idle.Input(p * 10, 0);
      Step(room.get(), idle);
    }
  }
  EXPECT_EQ(kestu_room_impact_total(room.get()), 40u);
  kestu_impact impacts[40];
  // Five rounds of eight give 40 impacts, but only 32 are kept, so the first round's eight are
  // gone.
  ASSERT_EQ(kestu_room_impacts(room.get(), impacts, 40), 32);
  // The 9th impact: the second round's first striker.
  EXPECT_EQ(impacts[0].attacker, 10u);
  // An impact is stamped with the room tick after its step: the second press is input at tick 1 +
  // 31 = 32 and stamped 33.
  EXPECT_EQ(impacts[0].tick, 1u + 31u + 1u);
  EXPECT_EQ(impacts[31].attacker, 80u);
  // A smaller capacity still starts at the oldest kept impact.
  EXPECT_EQ(kestu_room_impacts(room.get(), impacts, 3), 3);
  EXPECT_EQ(impacts[0].attacker, 10u);
}

TEST(RoomViews, SignalsComeFromEmittersOnly) {
  Room room = DescRoom(Flat(
      "\"mechanisms\": [{\"kind\": \"platform\", \"id\": 5, \"pos\": [0, 3], \"half\": [1, 0.1], \"speed\": 1,"
      " \"path\": [[2, 3]]}, {\"kind\": \"relay\", \"id\": 6, \"pos\": [0, 5], \"op\": \"not\", \"inputs\": [9]}], "));
  ASSERT_TRUE(room);
  // The platform's id 5 reads 0 because only emitters give signals; relay 6 negates input 9, which
  // nothing emits, and so reads 1; id 7 belongs to nothing.
  EXPECT_EQ(kestu_room_signal(room.get(), 0), 1);
  EXPECT_EQ(kestu_room_signal(room.get(), 5), 0);
  EXPECT_EQ(kestu_room_signal(room.get(), 6), 1);
  EXPECT_EQ(kestu_room_signal(room.get(), 7), 0);

  kestu_mech_view view;
  // Mech views follow the order of the mechanisms in the description: index 1, the relay, has no
  // bodies and identity rotations (cosine 1), index 0, the platform, has a body, and index 2 is
  // past the end.
  ASSERT_TRUE(kestu_room_mech_view(room.get(), 1, &view));
  EXPECT_EQ(view.first, 0u);
  EXPECT_EQ(view.second, 0u);
  EXPECT_EQ(view.rotation.c, 1.0f);
  EXPECT_EQ(view.rotation2.c, 1.0f);
  ASSERT_TRUE(kestu_room_mech_view(room.get(), 0, &view));
  EXPECT_NE(view.first, 0u);
  EXPECT_FALSE(kestu_room_mech_view(room.get(), 2, &view));
}

// The default query filter does not see rope segments (category 2, mask 8),
// so nearby shapes never include one even where a rope hangs.
TEST(RoomViews, NearbyReportsStaticsWithoutEntityAndNoRopeSegments) {
  Room room = DescRoom(fixture_rooms::kPlayground);
  ASSERT_TRUE(room);
  kestu_nearby_shape shapes[64];
  // Radius 4 around (-3, 3.5) reaches the floor at -1 and the static ceiling at 7.2, which has no
  // entity, blocks ropes and has four vertices.
  int n = kestu_room_nearby(room.get(), -3.0f, 3.5f, 4.0f, shapes, 64);
  bool ground = false, ceiling = false;
  for (int i = 0; i < n; ++i) {
    EXPECT_NE(shapes[i].kind, KESTU_ENTITY_ROPE_SEGMENT);
    if (shapes[i].shape == KESTU_VIEW_POLYGON && shapes[i].position.y == 7.2f) {
      ceiling = true;
      EXPECT_EQ(shapes[i].entity, 0u);
      EXPECT_EQ(shapes[i].rope_blocking, 1);
      EXPECT_EQ(shapes[i].count, 4);
    }
    ground = ground || shapes[i].position.y == -1.0f;
  }
  EXPECT_TRUE(ceiling);
  EXPECT_TRUE(ground);
  EXPECT_EQ(kestu_room_nearby(room.get(), -3.0f, 3.5f, 4.0f, shapes, 1), 1);

  kestu_rope_view rope{};
  // The room does hold a rope of nine live segments, so their absence above comes from the filter.
  ASSERT_TRUE(kestu_room_rope_view(room.get(), 0, &rope));
  EXPECT_EQ(rope.count, 9);
  EXPECT_TRUE(kestu_room_entity_valid(room.get(), rope.segments[8]));
}

TEST(RoomViews, SolidCastFindsTheGroundAndNotItsStart) {
  Room room = SceneRoom("pyramid", 0);
  float fraction = -1.0f;
  // The first cast reports no hit and leaves the fraction untouched, so callers must check the
  // result before reading it; the second meets the ground at half its length.
  EXPECT_FALSE(kestu_room_cast_solid(room.get(), 1.0f, 1.0f, 1.0f, 1.0f, 0, &fraction));
  EXPECT_EQ(fraction, -1.0f);
  EXPECT_TRUE(kestu_room_cast_solid(room.get(), 1.0f, 2.0f, 1.0f, -2.0f, 0, &fraction));
  EXPECT_NEAR(fraction, 0.5f, 1e-4f);
}

// Spawned boxes keep their owners, serials and poses through an exported,
// written and reloaded save.
TEST(RoomViews, ExportedSaveRebuildsTheSameBoxes) {
  const std::string text = Flat("\"spawn\": [0, 1], \"rules\": {\"spawn_cooldown\": 0}, ");
  Room room = DescRoom(text);
  Tick join(0);
  join.Join(4).Join(6, 3.0f, 1.0f);
  Step(room.get(), join);
  // Spawn is pressed every other tick, so with no cooldown each player makes three boxes, six in
  // all; thirty idle ticks let them settle before the export.
  for (int i = 0; i < 6; ++i) {
    Tick t(kestu_room_tick(room.get()));
    uint8_t spawn = i % 2 == 0 ? KESTU_BUTTON_SPAWN : 0;
    t.Input(4, spawn).Input(6, spawn);
    Step(room.get(), t);
  }
  StepIdle(room.get(), 30);

  auto save = std::make_unique<kestu_roomsave>();
  kestu_room_save_export(room.get(), save.get());
  EXPECT_EQ(save->object_count, 6);
  std::string saved(1 << 16, '\0');
  // The 64 KiB buffer is cut to the bytes the writer reports, and the room is rebuilt from the
  // same description plus those bytes.
  saved.resize(kestu_roomsave_write(save.get(), saved.data(), saved.size()));
  Room reloaded = DescRoom(text, saved);
  ASSERT_TRUE(reloaded);

  std::vector<kestu_entity_info> before(64), after(64);
  before.resize(size_t(kestu_room_entities(room.get(), before.data(), 64)));
  after.resize(size_t(kestu_room_entities(reloaded.get(), after.data(), 64)));
  std::vector<kestu_entity_info> boxes;
  for (const kestu_entity_info& e : before) {
    if (e.kind == KESTU_ENTITY_BOX) boxes.push_back(e);
  }
  // Nobody rejoins the reloaded room, so it holds only boxes, and comparing by index needs the
  // reload to keep their order; poses are compared exactly.
  ASSERT_EQ(after.size(), boxes.size());
  auto again = std::make_unique<kestu_roomsave>();
  kestu_room_save_export(reloaded.get(), again.get());
  EXPECT_EQ(again->spawn_seq, save->spawn_seq);
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(after[i].tag, boxes[i].tag);
    EXPECT_EQ(again->objects[i].seq, save->objects[i].seq);
    EXPECT_EQ(after[i].position.x, boxes[i].position.x);
    EXPECT_EQ(after[i].position.y, boxes[i].position.y);
    EXPECT_EQ(after[i].rotation.s, boxes[i].rotation.s);
    EXPECT_EQ(after[i].extent_x, boxes[i].extent_x);
    EXPECT_EQ(after[i].awake, boxes[i].awake);
  }
}

}  // namespace
