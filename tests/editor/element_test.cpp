/*
 * Tests the element model's queries and edits on rooms built with the test helpers: the palette
 * table, picking a point at a tolerance, bounding boxes, mirroring about a vertical axis,
 * translation and origins, and one-line labels. Each test places elements into an empty room with
 * place, sometimes sets fields directly, then calls the function under test and compares with
 * worked numbers, mostly through a table of cases looped with the element's label as failure
 * context. Elements are addressed by Ref, a collection and an index, with kSpawnRef for the spawn
 * point, and collection values out of range check the fallbacks.
 */
#include "editor/model/element.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editor_test_support.h"

namespace {

using edtest::emptyRoom;
using edtest::mech;
using edtest::place;

TEST(ElementModel, PaletteHas31KindsInItsGroups) {
  const auto& defs = kindDefs();
  // The palette's order is fixed: the count, the trampoline at 21 as a bouncer mechanism and the
  // Spawn group last all depend on it.
  ASSERT_EQ(defs.size(), 31u);
  EXPECT_STREQ(defs[21].name, "trampoline");
  EXPECT_EQ(defs[21].sub, KESTU_MECH_BOUNCER);
  EXPECT_STREQ(defs[30].group, "Spawn");
  // Groups stay together, so each heading is drawn once.
  int headings = 1;
  // Adds one each time a kind's group differs from its neighbour's, so a group split into two runs
  // would count twice and push the total past 7.
  for (size_t i = 1; i < defs.size(); ++i) headings += std::string(defs[i].group) != defs[i - 1].group;
  EXPECT_EQ(headings, 7);
  // Collection values outside the enum fall back to the name "?" and a capacity of 1.
  EXPECT_STREQ(collName(static_cast<Coll>(7)), "?");
  EXPECT_EQ(collMax(static_cast<Coll>(-1)), 1);
}

TEST(ElementModel, PicksAtZoom16) {
  // 0.25 m, four pixels at 16 pixels per metre.
  const float tol = 4.0f / 16.0f;
  auto room = emptyRoom();
  Ref segment = place(*room, "segment", 2, 0, 2, 0);  // (0, 0) to (4, 0)
  Ref box = place(*room, "wall", 0, 10, 1, 1);
  Ref circle = place(*room, "boulder", 10, 10, 1, 1);
  // Half extents (1, 2) give a 4 m rope hanging from (20, 5), so its lower end is at (20, 1): (20,
  // 0.6) lies 0.4 below it and is picked at twice the tolerance, (20, 0.4) at 0.6 is not.
  Ref rope = place(*room, "rope", 20, 3, 1, 2);  // anchor (20, 5), 4 m
  Ref turned = place(*room, "belt", 30, 0, 2, 0.25f);
  room->mechanisms[turned.index].angle = 0.7853982f;        // 45 degrees up to the right
  Ref trapdoor = place(*room, "trapdoor", 41, 0, 1, 0.1f);  // hinge (40, 0), flap to (42, 0)
  room->spawn = kpVec2{50, 0};

  struct Case {
    Ref ref;
    float x, y;
    bool hit;
  } cases[] = {
      // Thin lines are picked at twice the tolerance; a box edge is not.
      {segment, 2, 0.4f, true},     {segment, 2, 0.6f, false},   {segment, -0.4f, 0, true},
      {rope, 20.4f, 3, true},       {rope, 20, 0.6f, true},      {rope, 20, 0.4f, false},
      {box, 1.4f, 10, false},       {box, 1.2f, 10, true},       {circle, 11.2f, 10, true},
      {circle, 11.3f, 10, false},   {turned, 31.4f, 1.4f, true}, {turned, 31.4f, -1.4f, false},
      {trapdoor, 41.9f, 0, true},   {trapdoor, 39.7f, 0, false}, {kSpawnRef, 50.6f, 0.6f, true},
      {kSpawnRef, 50.7f, 0, false},
  };
  // Wall edge at x 1: 1.2 is 0.2 out and picked, 1.4 is not; the spawn's 0.4 half box is picked at
  // (50.6, 0.6), 0.2 out on both axes.
  for (const Case& c : cases) {
    EXPECT_EQ(elemHit(*room, c.ref, c.x, c.y, tol), c.hit) << elemLabel(*room, c.ref) << " at " << c.x << ", " << c.y;
  }
}

TEST(ElementModel, BoundsFollowEachForm) {
  auto room = emptyRoom();
  Ref box = place(*room, "crate", 0, 0, 2, 1);
  // A quarter turn swaps the crate's half extents (2, 1), so the box spans x ±1 and y ±2.
  room->dynamics[box.index].angle = 1.5707964f;
  // The flap runs from its hinge at (4, 0) to (6, 0), and the expected bounds have a half height
  // of 0.15 rather than the placed 0.1.
  Ref trapdoor = place(*room, "trapdoor", 5, 0, 1, 0.1f);
  Ref rope = place(*room, "rope", 0, 0, 1, 3);
  Ref lever = place(*room, "lever", 0, 0, 1, 1);
  Ref relay = place(*room, "relay", 3, 3);
  Ref door = place(*room, "door", 1, 1, 0.5f, 1);

  struct Case {
    Ref ref;
    AABB want;
  } cases[] = {
      {box, {-1, -2, 1, 2}},
      {trapdoor, {4, -0.15f, 6, 0.15f}},  // the flap extends right of the hinge
      {rope, {-0.08f, -3, 0.08f, 3}},     // anchor (0, 3), 6 m
      {lever, {-1, -1, 1, 1}},            // half (1, 0.12): max of the two
      {relay, {2.6f, 2.6f, 3.4f, 3.4f}},
      {door, {0.5f, 0, 1.5f, 2}},
      {kSpawnRef, {-0.4f, 2.6f, 0.4f, 3.4f}},
      {Ref{static_cast<Coll>(9), 0}, {0, 0, 0, 0}},
  };
  // Also covers collection 9, whose bounds are an all-zero box.
  for (const Case& c : cases) {
    AABB b = elemBounds(*room, c.ref);
    EXPECT_NEAR(b.minX, c.want.minX, 1e-5f) << elemLabel(*room, c.ref);
    EXPECT_NEAR(b.minY, c.want.minY, 1e-5f) << elemLabel(*room, c.ref);
    EXPECT_NEAR(b.maxX, c.want.maxX, 1e-5f) << elemLabel(*room, c.ref);
    EXPECT_NEAR(b.maxY, c.want.maxY, 1e-5f) << elemLabel(*room, c.ref);
  }
}

TEST(ElementModel, MirroringKeepsDoorsOnTheirWallsAndFlapsToTheRight) {
  auto room = emptyRoom();
  // Each side is mirrored twice per axis, at 0 and at 7.5; back doors stay back while left and
  // right swap and swap back.
  Ref back = place(*room, "door", 2, 0);
  Ref left = place(*room, "doorway left", 2, 0);
  Ref right = place(*room, "doorway right", 2, 0);
  for (float axis : {0.0f, 7.5f}) {
    for (Ref d : {back, left, right}) elemMirrorX(*room, d, axis);
    EXPECT_EQ(room->doors[back.index].side, KESTU_DOOR_BACK);
    EXPECT_EQ(room->doors[left.index].side, KESTU_DOOR_RIGHT);
    EXPECT_EQ(room->doors[right.index].side, KESTU_DOOR_LEFT);
    for (Ref d : {back, left, right}) elemMirrorX(*room, d, axis);
    EXPECT_EQ(room->doors[left.index].side, KESTU_DOOR_LEFT);
  }

  // A flap over x 1..5 mirrored about 0 covers -5..-1, still right of its hinge.
  Ref trapdoor = place(*room, "trapdoor", 3, 0, 2, 0.1f);
  ASSERT_EQ(mech(*room, trapdoor).pos.x, 1.0f);
  // The hinge moves from 1 to -5, so the flap stays to the right of it and covers -5..-1.
  elemMirrorX(*room, trapdoor, 0);
  EXPECT_EQ(mech(*room, trapdoor).pos.x, -5.0f);
  AABB b = elemBounds(*room, trapdoor);
  EXPECT_EQ(b.minX, -5.0f);
  EXPECT_EQ(b.maxX, -1.0f);

  Ref belt = place(*room, "belt", 1, 0);
  mech(*room, belt).angle = 0.25f;
  Ref gate = place(*room, "gate", 1, 0);
  mech(*room, gate).to = kpVec2{4, 2};
  Ref platform = place(*room, "platform", 1, 0);  // waypoint (7, 0)
  Ref wind = place(*room, "wind", 1, 0);
  room->zones[wind.index].flow = kpVec2{3, 9};
  // Mirroring negates x parts only: the belt's angle and its default speed of 2, the gate's
  // target, the platform's waypoint and the wind's flow, whose y of 9 is kept.
  for (Ref r : {belt, gate, platform, wind}) elemMirrorX(*room, r, 0);
  EXPECT_EQ(mech(*room, belt).angle, -0.25f);
  EXPECT_EQ(mech(*room, belt).speed, -2.0f);  // its direction turns too
  EXPECT_EQ(mech(*room, gate).to.x, -4.0f);
  EXPECT_EQ(mech(*room, platform).path_x[0], -7.0f);
  EXPECT_EQ(room->zones[wind.index].flow.x, -3.0f);
  EXPECT_EQ(room->zones[wind.index].flow.y, 9.0f);
}

TEST(ElementModel, TranslationMovesEveryPoint) {
  auto room = emptyRoom();
  // A segment keeps its "from" point in pos and its "to" point in half, so here from (-1, -1)
  // moves to (0, -3) and to (1, 1) moves to (2, -1).
  Ref segment = place(*room, "segment", 0, 0, 1, 1);
  Ref counterweight = place(*room, "counterweight", 0, 0);
  Ref platform = place(*room, "platform", 0, 0);
  for (Ref r : {segment, counterweight, platform, kSpawnRef}) elemTranslate(*room, r, 1, -2);
  EXPECT_EQ(room->statics[segment.index].pos.x, 0.0f);
  EXPECT_EQ(room->statics[segment.index].half.y, -1.0f);
  EXPECT_EQ(mech(*room, counterweight).to.x, 7.0f);  // x + 4w + 2 = 6, moved by 1
  EXPECT_EQ(mech(*room, counterweight).to.y, -2.0f);
  EXPECT_EQ(mech(*room, platform).path_x[0], 7.0f);
  EXPECT_EQ(mech(*room, platform).path_y[0], -2.0f);
  float x, y;
  // The spawn starts at (0, 3), so moving by (1, -2) leaves it at (1, 1).
  elemOrigin(*room, kSpawnRef, x, y);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 1.0f);
  elemOrigin(*room, segment, x, y);  // a segment's origin is its "from"
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, -3.0f);
}

TEST(ElementModel, LabelsNameTheElementAndItsNote) {
  auto room = emptyRoom();
  // Labels give full sizes, twice the half extents: half (1.5, 0.25) prints as 3x0.5.
  Ref ledge = place(*room, "one-way ledge", 1, 2, 1.5f, 0.25f);
  kestu_text_set(room->statics[ledge.index].note, KESTU_NOTE_SIZE, "top");
  Ref climb = place(*room, "climbable wall", 0, 0, 1, 4);
  Ref segment = place(*room, "segment", 1, 1, 1, 1);
  Ref ball = place(*room, "ball", 0, 5, 0.5f, 0.5f);
  Ref crate = place(*room, "crate", 0, 5);
  Ref door = place(*room, "doorway left", 0, 0);
  kestu_text_set(room->doors[door.index].note, KESTU_NOTE_SIZE, "out");
  Ref rope = place(*room, "rope", 0, 0, 1, 2);
  kestu_text_set(room->ropes[rope.index].note, KESTU_NOTE_SIZE, "vine");
  Ref lever = place(*room, "lever", 2, 3);
  kestu_text_set(mech(*room, lever).note, KESTU_NOTE_SIZE, "pull");
  Ref relay = place(*room, "relay", 0, 0);
  Ref belt = place(*room, "belt", 4, 0);
  Ref water = place(*room, "water", 0, -1, 5, 1);
  kestu_text_set(room->zones[water.index].note, KESTU_NOTE_SIZE, "pool");

  struct Case {
    Ref ref;
    const char* label;
  } cases[] = {
      {ledge, "one-way box 3x0.5 at (1, 2)  \"top\""},
      {climb, "climbable box 2x8 at (0, 0)"},
      {segment, "segment (0, 0) to (2, 2)"},
      {ball, "ball r 0.5 at (0, 5)"},
      {crate, "crate 2x2 at (0, 5)"},
      {door, "door 1 to hall/1 (left wall)  out"},
      {rope, "rope 4 m at (0, 2)  vine"},
      {lever, "lever 1 at (2, 3)  \"pull\""},
      {relay, "relay 2: and"},
      {belt, "belt at (4, 0)"},
      {water, "water zone 10x2 at (0, -1)  pool"},
      {kSpawnRef, "spawn point (0, 3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(elemLabel(*room, c.ref), c.label);
}

}  // namespace
