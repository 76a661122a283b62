// The room step: refusals, events, inputs (use, spawn, attacks), darts and
// the out-of-bounds pass, each shown on the smallest room that has it.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/room/room_fixture.h"

namespace {

using namespace room_fixture;

constexpr uint8_t kUse = KESTU_BUTTON_USE;
constexpr uint8_t kAttack = KESTU_BUTTON_ATTACK;

std::vector<kestu_entity_info> Entities(const kestu_room* room) {
  std::vector<kestu_entity_info> infos(KESTU_ROOM_SLOTS);
  infos.resize(size_t(kestu_room_entities(room, infos.data(), KESTU_ROOM_SLOTS)));
  return infos;
}

std::vector<kestu_impact> Impacts(const kestu_room* room) {
  std::vector<kestu_impact> impacts(KESTU_ROOM_IMPACTS);
  impacts.resize(size_t(kestu_room_impacts(room, impacts.data(), KESTU_ROOM_IMPACTS)));
  return impacts;
}

// Steps until the player stands (a few ticks after joining at the spawn).
void Settle(kestu_room* room, int ticks = 40) { StepIdle(room, ticks); }

TEST(RoomStep, RefusalsLeaveTheRoomAsItWas) {
  Room room = SceneRoom("pile", 10);
  StepIdle(room.get(), 4);
  uint64_t before = kestu_room_hash(room.get());
  Tick ahead(5);
  EXPECT_EQ(kestu_room_step(room.get(), &ahead.record), KESTU_STEP_TICK);
  EXPECT_EQ(kestu_room_tick(room.get()), 4u);

  unsigned int csr = _mm_getcsr();
  _mm_setcsr(csr | 0x8000);  // flush to zero
  Tick now(4);
  int result = kestu_room_step(room.get(), &now.record);
  _mm_setcsr(csr);
  EXPECT_EQ(result, KESTU_STEP_FPENV);
  EXPECT_EQ(kestu_room_tick(room.get()), 4u);
  EXPECT_EQ(kestu_room_hash(room.get()), before);
}

TEST(RoomStep, JoinsInASceneRoomLineUpFromTheLeft) {
  Room room = SceneRoom("pyramid", 0);
  Tick t(0);
  t.Join(10).Join(20).Join(10);
  Step(room.get(), t);
  EXPECT_EQ(kestu_room_player_count(room.get()), 2);
  kestu_entity_info first = EntityInfo(room.get(), 0x00010000u);
  kestu_entity_info second = EntityInfo(room.get(), 0x00010001u);
  EXPECT_NEAR(first.position.x, -5.0f, 1e-5f);
  EXPECT_NEAR(second.position.x, -2.5f, 1e-5f);
  EXPECT_NEAR(first.position.y, 3.0f, 0.05f);  // one tick of falling

  // A second join of an active player changes nothing.
  Room twin = SceneRoom("pyramid", 0);
  Tick u(0);
  u.Join(10).Join(20);
  Step(twin.get(), u);
  Tick again(1), idle(1);
  again.Join(20);
  Step(room.get(), again);
  Step(twin.get(), idle);
  EXPECT_EQ(kestu_room_hash(room.get()), kestu_room_hash(twin.get()));
}

// A half width of 0 (or -0: event values are compared as floats) draws both
// halves from the room's generator; NaN is no zero and makes no box.
TEST(RoomStep, SpawnBoxWithoutWidthDrawsItsSize) {
  struct Case {
    float w;
    bool drawn;
  };
  for (Case c : {Case{0.0f, true}, Case{-0.0f, true}, Case{NAN, false}}) {
    Room room = SceneRoom("pyramid", 0);
    kestu_roomsave before{};
    kestu_room_save_export(room.get(), &before);
    Tick t(0);
    t.SpawnBox(0.0f, 3.0f, c.w, 5.0f);
    Step(room.get(), t);
    kestu_roomsave after{};
    kestu_room_save_export(room.get(), &after);
    std::vector<kestu_entity_info> boxes = Entities(room.get());
    if (!c.drawn) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(after.rng, before.rng);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.w;
    EXPECT_NE(after.rng, before.rng);
    for (float half : {boxes[0].extent_x, boxes[0].extent_y}) {
      EXPECT_GE(half, 0.25f);
      EXPECT_LE(half, 0.5f);
    }
  }
}

TEST(RoomStep, ImpulsesMustStayBelow1000) {
  Room still = SceneRoom("pyramid", 1);
  StepIdle(still.get(), 1);
  float rest = EntityInfo(still.get(), 0x00010000u).velocity.x;
  for (float x : {1000.0f, 999.0f, -1000.0f}) {
    Room room = SceneRoom("pyramid", 1);
    Tick t(0);
    t.Impulse(0x00010000u, x, 0.0f);
    Step(room.get(), t);
    float vx = EntityInfo(room.get(), 0x00010000u).velocity.x;
    if (x == 999.0f) {
      EXPECT_GT(vx, 100.0f);
    } else {
      EXPECT_EQ(vx, rest) << x;
    }
  }
}

TEST(RoomStep, EquipmentModeAboveTwoMeansNone) {
  Room room = SceneRoom("pyramid", 0);
  Tick t(0);
  t.Join(1).Equipment(1, 3 | 0x100, 2.0f, 5.0f).Join(2).Equipment(2, 1, 1.0f, 1000.0f);
  Step(room.get(), t);
  kestu_body body;
  ASSERT_TRUE(kestu_room_player_body(room.get(), 1, &body, nullptr));
  EXPECT_EQ(body.mode, KESTU_ATTACK_NONE);
  EXPECT_EQ(body.guard, 1);
  EXPECT_EQ(body.multipliers[KESTU_BODY_GRIP], 2.0f);
  EXPECT_EQ(body.multipliers[KESTU_BODY_EXTRA_MASS], 5.0f);
  ASSERT_TRUE(kestu_room_player_body(room.get(), 2, &body, nullptr));
  EXPECT_EQ(body.mode, KESTU_ATTACK_STRIKE);
  EXPECT_EQ(body.guard, 0);
  EXPECT_EQ(body.multipliers[KESTU_BODY_EXTRA_MASS], 0.0f);
}

// "Newly pressed" compares with the buttons from before the movement step,
// so a door is asked for on the first tick of a press only, and a held
// button picks nothing up either.
TEST(RoomStep, UseActsOnTheFirstTickOfAPress) {
  const std::string text = Flat(
      "\"spawn\": [0, 1], \"doors\": [{\"id\": 4, \"pos\": [0, 1], \"half\": [1, 1.5], \"to\": \"x\", \"door\": 1}],"
      "\"dynamics\": [{\"shape\": \"box\", \"pos\": [3, 0.3], \"half\": [0.3, 0.3]}], ");
  Room room = DescRoom(text);
  ASSERT_TRUE(room);
  Tick join(0);
  join.Join(5);
  Step(room.get(), join);
  Settle(room.get());
  std::vector<int> requests;
  for (int i = 0; i < 4; ++i) {
    Tick t(kestu_room_tick(room.get()));
    t.Input(5, kUse);
    Step(room.get(), t);
    kestu_door_request r[4];
    requests.push_back(kestu_room_door_requests(room.get(), r, 4));
    if (requests.back() == 1) {
      EXPECT_EQ(r[0].player, 5u);
      EXPECT_EQ(r[0].door, 0u);
    }
  }
  EXPECT_EQ(requests, (std::vector<int>{1, 0, 0, 0}));

  // Walk to the box with use held, then stand by it: still nothing carried.
  for (int i = 0; i < 30; ++i) {
    Tick t(kestu_room_tick(room.get()));
    t.Input(5, kUse | KESTU_BUTTON_RIGHT);
    Step(room.get(), t);
  }
  kestu_character ch;
  ASSERT_TRUE(kestu_room_player_character(room.get(), 5, &ch));
  EXPECT_EQ(ch.carried, 0u);
}

TEST(RoomStep, PickUpCarriesAndThrowsOnTheNextPress) {
  const std::string text = Flat("\"spawn\": [0, 1], \"items\": [{\"item\": \"sword\", \"pos\": [0.8, 0.2]}], ");
  Room room = DescRoom(text);
  Tick join(0);
  join.Join(5);
  Step(room.get(), join);
  Settle(room.get());
  Tick press(kestu_room_tick(room.get()));
  press.Input(5, kUse);
  Step(room.get(), press);
  kestu_character ch;
  ASSERT_TRUE(kestu_room_player_character(room.get(), 5, &ch));
  ASSERT_NE(ch.carried, 0u);
  std::vector<kestu_impact> impacts = Impacts(room.get());
  ASSERT_EQ(impacts.size(), 1u);
  EXPECT_EQ(impacts[0].kind, KESTU_IMPACT_PICKUP);
  EXPECT_EQ(impacts[0].item, KESTU_ITEM_SWORD);
  EXPECT_EQ(impacts[0].entity, ch.carried);
  kestu_entity_id sword = ch.carried;

  Tick release(kestu_room_tick(room.get()));
  release.Input(5, 0);
  Step(room.get(), release);
  Tick toss(kestu_room_tick(room.get()));
  toss.Input(5, kUse);
  Step(room.get(), toss);
  ASSERT_TRUE(kestu_room_player_character(room.get(), 5, &ch));
  EXPECT_EQ(ch.carried, 0u);
  EXPECT_EQ(ch.throw_pause, 20);
  EXPECT_GT(EntityInfo(room.get(), sword).velocity.y, 5.0f);
}

TEST(RoomStep, SpawnBudgetFreesTheOldestBoxFirst) {
  Room room = DescRoom(Flat("\"rules\": {\"spawn_budget\": 2, \"spawn_cooldown\": 0}, \"spawn\": [0, 1], "));
  Tick join(0);
  join.Join(9);
  Step(room.get(), join);
  std::vector<kestu_entity_id> spawned;
  for (int press = 0; press < 3; ++press) {
    Tick down(kestu_room_tick(room.get())), up(kestu_room_tick(room.get()) + 1);
    down.Input(9, KESTU_BUTTON_SPAWN);
    up.Input(9, 0);
    Step(room.get(), down);
    Step(room.get(), up);
    for (const kestu_entity_info& e : Entities(room.get())) {
      bool known = std::find(spawned.begin(), spawned.end(), e.id) != spawned.end();
      if (e.kind == KESTU_ENTITY_BOX && !known) spawned.push_back(e.id);
    }
  }
  ASSERT_EQ(spawned.size(), 3u);
  EXPECT_FALSE(kestu_room_entity_valid(room.get(), spawned[0]));
  EXPECT_TRUE(kestu_room_entity_valid(room.get(), spawned[1]));
  EXPECT_TRUE(kestu_room_entity_valid(room.get(), spawned[2]));
  for (const kestu_entity_info& e : Entities(room.get())) {
    if (e.kind == KESTU_ENTITY_BOX) {
      EXPECT_EQ(e.tag, 9u);
    }
  }
}

// Aims with the stick while attack is held and shoots on release.
void Shoot(kestu_room* room, uint32_t player, int8_t sx, int8_t sy) {
  Tick aim(kestu_room_tick(room));
  aim.Input(player, kAttack, sx, sy);
  Step(room, aim);
  Tick release(kestu_room_tick(room));
  release.Input(player, 0, 0, 0);
  Step(room, release);
}

kestu_entity_id OnlyDart(const kestu_room* room) {
  for (const kestu_entity_info& e : Entities(room)) {
    if (e.kind == KESTU_ENTITY_DART) return e.id;
  }
  return 0;
}

TEST(RoomStep, DartThatTouchesNothingVanishesAfter240Ticks) {
  Room room = SceneRoom("pyramid", 0);
  Tick join(0);
  join.Join(1);
  Step(room.get(), join);
  Settle(room.get());
  Shoot(room.get(), 1, 0, 127);
  kestu_entity_id dart = OnlyDart(room.get());
  ASSERT_NE(dart, 0u);
  EXPECT_EQ(kestu_room_impact_total(room.get()), 1u);  // the shot
  StepIdle(room.get(), 238);
  EXPECT_TRUE(kestu_room_entity_valid(room.get(), dart));
  StepIdle(room.get(), 1);
  EXPECT_FALSE(kestu_room_entity_valid(room.get(), dart));
  EXPECT_EQ(kestu_room_impact_total(room.get()), 1u);
}

TEST(RoomStep, DartHitsAWallSixMetresAwayAbout13TicksLater) {
  Room room = DescRoom(
      "{\"kestu_room\": 2, \"spawn\": [0, 1], \"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [20, 1]},"
      "{\"shape\": \"box\", \"pos\": [6.5, 3], \"half\": [0.5, 3]}]}");
  ASSERT_TRUE(room);
  Tick join(0);
  join.Join(1);
  Step(room.get(), join);
  Settle(room.get());
  Shoot(room.get(), 1, 127, 0);
  ASSERT_NE(OnlyDart(room.get()), 0u);
  uint64_t shot_tick = kestu_room_tick(room.get()) - 1;
  int ticks = 0;
  while (OnlyDart(room.get()) != 0 && ticks < 40) {
    StepIdle(room.get(), 1);
    ++ticks;
  }
  std::vector<kestu_impact> impacts = Impacts(room.get());
  ASSERT_EQ(impacts.size(), 2u);
  EXPECT_EQ(impacts[1].kind, KESTU_IMPACT_HIT);
  EXPECT_NEAR(double(impacts[1].tick - (shot_tick + 1)), 13.0, 1.0);
  EXPECT_NEAR(impacts[1].position.x, 6.0f - 0.06f, 0.3f);
  EXPECT_NEAR(impacts[1].direction.x, 24.0f, 0.5f);
  EXPECT_EQ(impacts[1].attacker, 1u);
}

// Players 1 m apart on flat ground; the striker aims at an angle above the line to the other.
TEST(RoomStep, StrikeReachesWithinSixtyDegreesOfTheAim) {
  for (float degrees : {0.0f, 50.0f, 70.0f}) {
    Room room = SceneRoom("pyramid", 0);
    Tick join(0);
    join.Join(1, 0.0f, 1.0f).Join(2, 1.0f, 1.0f).Equipment(1, KESTU_ATTACK_STRIKE);
    Step(room.get(), join);
    Settle(room.get());
    float radians = degrees * 3.14159265f / 180.0f;
    auto sx = int8_t(std::lround(127.0f * std::cos(radians)));
    auto sy = int8_t(std::lround(127.0f * std::sin(radians)));
    Tick strike(kestu_room_tick(room.get()));
    strike.Input(1, kAttack, sx, sy);
    Step(room.get(), strike);
    std::vector<kestu_impact> impacts = Impacts(room.get());
    ASSERT_EQ(impacts.size(), 1u);
    EXPECT_EQ(impacts[0].kind, KESTU_IMPACT_STRIKE);
    kestu_entity_id other;
    ASSERT_TRUE(kestu_room_player_entity(room.get(), 2, &other));
    kpVec2 v = EntityInfo(room.get(), other).velocity;
    if (degrees > 60.0f) {
      EXPECT_EQ(impacts[0].victim, 0u);
      EXPECT_LT(std::abs(v.x), 0.05f);
      continue;
    }
    EXPECT_EQ(impacts[0].victim, 2u) << degrees;
    float along = v.x * std::cos(radians) + v.y * std::sin(radians);
    EXPECT_NEAR(along, 1.5f, 0.25f) << degrees;
  }
}

TEST(RoomStep, OutOfBoundsFreesBoxesAndPutsPlayersBack) {
  Room room = DescRoom(Flat("\"bounds\": [-10, -5, 10, 20], \"spawn\": [1, 2], "));
  Tick t(0);
  t.Join(3).SpawnBox(12.0f, 1.0f, 0.3f, 0.3f).SpawnBox(9.0f, 1.0f, 0.3f, 0.3f);
  Step(room.get(), t);
  EXPECT_EQ(kestu_room_entity_count(room.get()), 2);  // the player and the box inside

  Tick out(1);
  out.Respawn(3, -11.0f, 4.0f);
  Step(room.get(), out);
  kpVec2 p = PlayerPosition(room.get(), 3);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
}

// The pass frees slots while it walks them: boxes in neighbouring slots all
// go in the one tick, in slot order, so their slots come back last one first.
TEST(RoomStep, OutOfBoundsFreesNeighbouringSlotsInSlotOrder) {
  Room room = DescRoom(Flat("\"bounds\": [-10, -5, 10, 20], "));
  Tick t(0);
  t.SpawnBox(12.0f, 1.0f, 0.3f, 0.3f).SpawnBox(9.0f, 1.0f, 0.3f, 0.3f);
  t.SpawnBox(13.0f, 1.0f, 0.3f, 0.3f).SpawnBox(14.0f, 1.0f, 0.3f, 0.3f);
  Step(room.get(), t);
  std::vector<kestu_entity_info> left = Entities(room.get());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, 0x00010001u);

  Tick again(1);
  for (float y : {5.0f, 7.0f, 9.0f}) again.SpawnBox(0.0f, y, 0.3f, 0.3f);
  Step(room.get(), again);
  std::vector<kestu_entity_info> boxes = Entities(room.get());
  ASSERT_EQ(boxes.size(), 4u);
  std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.position.y > b.position.y; });
  // Highest first: the box from y 9 (made last), 7, 5, then the one left on the ground.
  EXPECT_EQ(boxes[0].id, 0x00020000u);
  EXPECT_EQ(boxes[1].id, 0x00020002u);
  EXPECT_EQ(boxes[2].id, 0x00020003u);
  EXPECT_EQ(boxes[3].id, 0x00010001u);
}

TEST(RoomStep, PlayerWithoutInputDoesNotWalkButFalls) {
  Room room = SceneRoom("pyramid", 0);
  Tick join(0);
  join.Join(1, 0.0f, 6.0f);
  Step(room.get(), join);
  for (int i = 0; i < 10; ++i) {
    Tick t(kestu_room_tick(room.get()));
    if (i < 5) t.Input(1, KESTU_BUTTON_RIGHT);
    Step(room.get(), t);
  }
  kpVec2 before = PlayerPosition(room.get(), 1);
  kestu_entity_id id;
  ASSERT_TRUE(kestu_room_player_entity(room.get(), 1, &id));
  float vx = EntityInfo(room.get(), id).velocity.x;
  StepIdle(room.get(), 10);
  kpVec2 after = PlayerPosition(room.get(), 1);
  EXPECT_LT(after.y, before.y - 0.4f);
  EXPECT_NEAR(after.x - before.x, vx * 10.0f / 60.0f, 0.05f);  // no forces of its own: drift only
}

// Each input reaches the player it names whatever the order of the inputs,
// past a freed place and an id that no one has.
TEST(RoomStep, InputsReachTheirOwnPlayersInAnyOrder) {
  auto run = [](bool reversed) {
    Room room = SceneRoom("pyramid", 0);
    Tick join(0);
    join.Join(10).Join(20).Join(30).Join(40);
    Step(room.get(), join);
    Tick leave(1);
    leave.Leave(20);
    Step(room.get(), leave);
    for (int i = 0; i < 20; ++i) {
      Tick t(kestu_room_tick(room.get()));
      if (reversed) {
        t.Input(40, KESTU_BUTTON_LEFT).Input(99, KESTU_BUTTON_RIGHT).Input(30, KESTU_BUTTON_RIGHT);
        t.Input(20, KESTU_BUTTON_LEFT).Input(10, KESTU_BUTTON_RIGHT);
      } else {
        t.Input(10, KESTU_BUTTON_RIGHT).Input(30, KESTU_BUTTON_RIGHT).Input(40, KESTU_BUTTON_LEFT);
      }
      Step(room.get(), t);
    }
    EXPECT_GT(PlayerPosition(room.get(), 10).x, -5.0f + 0.5f);  // walked right from the first place
    EXPECT_LT(PlayerPosition(room.get(), 40).x, 2.5f - 0.5f);   // walked left from the fourth
    return kestu_room_hash(room.get());
  };
  EXPECT_EQ(run(true), run(false));
}

// The place after the previous input's is looked at first, but a place whose
// player left keeps nothing of it, its id cleared to 0: an input for player 0
// must still find player 0's own place, and an input for the player who left
// changes nothing. Player 0 stands at place 2, behind the place 6 left.
TEST(RoomStep, InputsPassOverThePlaceAPlayerLeft) {
  struct Case {
    const char* name;
    std::vector<uint32_t> order;  // whose inputs the tick holds, in record order
  };
  const Case cases[] = {
      {"player 0 first, as no fast path meets the left place", {0, 5}},
      {"player 0 right after the place before the left one", {5, 0}},
      {"the left player's input between them", {5, 6, 0}},
      {"the left player's input last", {0, 5, 6}},
  };
  auto run = [](const std::vector<uint32_t>& order) {
    Room room = SceneRoom("pyramid", 0);
    Tick join(0);
    join.Join(5).Join(6).Join(0);
    Step(room.get(), join);
    Tick leave(1);
    leave.Leave(6);
    Step(room.get(), leave);
    float start = PlayerPosition(room.get(), 0).x;
    for (int i = 0; i < 20; ++i) {
      Tick t(kestu_room_tick(room.get()));
      for (uint32_t player : order) t.Input(player, player == 6 ? KESTU_BUTTON_LEFT : KESTU_BUTTON_RIGHT);
      Step(room.get(), t);
    }
    EXPECT_GT(PlayerPosition(room.get(), 0).x, start + 0.5f) << "player 0 got its inputs";
    return kestu_room_hash(room.get());
  };
  uint64_t expected = run(cases[0].order);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.order), expected);
  }
}

}  // namespace
