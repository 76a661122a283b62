#include "editor/model/handles.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor_test_support.h"

namespace {

using edtest::emptyRoom;
using edtest::mech;
using edtest::place;

constexpr float kMetresPerPixel = 1.0f / 16.0f;

std::vector<Handle> handlesOf(const kestu_roomdesc& room, Ref r) {
  Handle out[kMaxHandles];
  int n = elemHandles(room, r, kMetresPerPixel, out, kMaxHandles);
  return std::vector<Handle>(out, out + n);
}

TEST(Handles, EachElementGetsItsHandles) {
  auto room = emptyRoom();
  Ref platform = place(*room, "platform", 0, 0);
  mech(*room, platform).path_count = 2;
  struct Case {
    Ref ref;
    std::vector<int> ids;
  } cases[] = {
      {place(*room, "wall", 0, 0), {0, 1, 2, 3, kRotationHandleId}},
      {place(*room, "boulder", 0, 0), {0}},
      {place(*room, "segment", 0, 0), {0, 1}},
      {place(*room, "ball", 0, 0), {0}},
      {place(*room, "door", 0, 0), {0, 1, 2, 3}},
      {place(*room, "water", 0, 0), {0, 1, 2, 3}},
      {place(*room, "rope", 0, 0), {0}},
      {platform, {0, 1, 2, 3, 100, 101}},
      {place(*room, "lever", 0, 0), {}},
      {place(*room, "relay", 0, 0), {}},
      {place(*room, "gate", 0, 0), {0, 1, 2, 3, kTargetHandleId}},
      {place(*room, "trapdoor", 0, 0), {0}},
      {place(*room, "belt", 0, 0), {0, 1, 2, 3, kRotationHandleId}},
      {place(*room, "motor", 0, 0), {0, 1, 2, 3}},
      {kSpawnRef, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> ids;
    for (const Handle& h : handlesOf(*room, c.ref)) ids.push_back(h.id);
    EXPECT_EQ(ids, c.ids) << elemLabel(*room, c.ref);
  }

  // A circular motor has a radius handle; a trapdoor's sits at its far end.
  Ref motor = place(*room, "motor", 5, 5, 0.5f, 0.5f);
  mech(*room, motor).shape = KESTU_SHAPE_CIRCLE;
  std::vector<Handle> hs = handlesOf(*room, motor);
  ASSERT_EQ(hs.size(), 1u);
  EXPECT_EQ(hs[0].type, kHandleRadius);
  EXPECT_EQ(hs[0].x, 5.5f);
  Ref trapdoor = place(*room, "trapdoor", 3, 0, 2, 0.1f);
  hs = handlesOf(*room, trapdoor);
  EXPECT_EQ(hs[0].type, kHandleEnd);
  EXPECT_EQ(hs[0].x, 5.0f);

  // Never more than the caller has room for.
  Handle two[2];
  EXPECT_EQ(elemHandles(*room, platform, kMetresPerPixel, two, 2), 2);
  EXPECT_EQ(boxHandles(0, 0, 1, 1, 0, true, kMetresPerPixel, two, 0), 0);
}

TEST(Handles, RotationHandleSits24PixelsAboveTheTopAndTurnsTheBox) {
  auto room = emptyRoom();
  Ref crate = place(*room, "crate", 1, 1, 1, 0.5f);
  std::vector<Handle> hs = handlesOf(*room, crate);
  ASSERT_EQ(hs.size(), 5u);
  EXPECT_EQ(hs[4].type, kHandleRotation);
  EXPECT_FLOAT_EQ(hs[4].x, 1.0f);
  EXPECT_FLOAT_EQ(hs[4].y, 1.0f + 0.5f + 24.0f * kMetresPerPixel);
  // Corners run (-,-), (+,-), (+,+), (-,+).
  EXPECT_EQ(hs[0].x, 0.0f);
  EXPECT_EQ(hs[0].y, 0.5f);
  EXPECT_EQ(hs[2].x, 2.0f);
  EXPECT_EQ(hs[2].y, 1.5f);

  elemDragHandle(*room, crate, kRotationHandleId, 0, 1);  // pointer to the left: a quarter turn
  EXPECT_NEAR(room->dynamics[crate.index].angle, 1.5707964f, 1e-6f);
  // Turned corners follow the angle.
  hs = handlesOf(*room, crate);
  EXPECT_NEAR(hs[0].x, 1.5f, 1e-5f);
  EXPECT_NEAR(hs[0].y, 0.0f, 1e-5f);
}

TEST(Handles, DraggingACornerPastTheOppositeFlipsThroughIt) {
  struct Case {
    float x, y;    // pointer for corner 2 of a box at the origin, half (1, 1)
    float px, py;  // new centre
    float hx, hy;  // new half extents
  } cases[] = {
      {3, 2, 1, 0.5f, 2, 1.5f},                // grows away from the fixed corner (-1, -1)
      {-3, -2, -2, -1.5f, 1, 0.5f},            // past it: flipped through the fixed corner
      {-1, -1, -0.95f, -0.95f, 0.05f, 0.05f},  // onto it: held at the minimum
  };
  for (const Case& c : cases) {
    float px = 0, py = 0, hx = 1, hy = 1;
    resizeCorner(px, py, hx, hy, 0, 2, c.x, c.y, 0.05f);
    EXPECT_FLOAT_EQ(px, c.px) << c.x << ", " << c.y;
    EXPECT_FLOAT_EQ(py, c.py) << c.x << ", " << c.y;
    EXPECT_FLOAT_EQ(hx, c.hx) << c.x << ", " << c.y;
    EXPECT_FLOAT_EQ(hy, c.hy) << c.x << ", " << c.y;
  }

  // Doors and zones keep at least 0.25; a handle id that is no corner changes nothing.
  auto room = emptyRoom();
  Ref door = place(*room, "door", 0, 0);
  elemDragHandle(*room, door, 1, -1, 1);  // onto the fixed corner (-1, 1)
  EXPECT_EQ(room->doors[door.index].half.x, 0.25f);
  EXPECT_EQ(room->doors[door.index].half.y, 0.25f);
  Ref wall = place(*room, "wall", 0, 0);
  elemDragHandle(*room, wall, 7, 9, 9);
  EXPECT_EQ(room->statics[wall.index].half.x, 1.0f);
}

TEST(Handles, DragsSetTheirOwnValues) {
  auto room = emptyRoom();
  Ref rope = place(*room, "rope", 0, 9, 1, 1);  // anchor (0, 10)
  elemDragHandle(*room, rope, 0, 0, 12);        // above the anchor
  EXPECT_EQ(room->ropes[rope.index].length, 0.6f);
  EXPECT_EQ(room->ropes[rope.index].segments, 2);
  elemDragHandle(*room, rope, 0, 3, -40);  // 50 m below
  EXPECT_EQ(room->ropes[rope.index].length, 50.0f);
  EXPECT_EQ(room->ropes[rope.index].segments, 64);
  elemDragHandle(*room, rope, 0, 0, 4.75f);
  EXPECT_EQ(room->ropes[rope.index].segments, 11);  // 5.25 m: halves round away from zero

  Ref segment = place(*room, "segment", 0, 0);
  elemDragHandle(*room, segment, 0, -5, -6);
  elemDragHandle(*room, segment, 1, 5, 6);
  EXPECT_EQ(room->statics[segment.index].pos.x, -5.0f);
  EXPECT_EQ(room->statics[segment.index].half.y, 6.0f);

  Ref ball = place(*room, "ball", 0, 0);
  elemDragHandle(*room, ball, 0, 0.01f, 0);
  EXPECT_EQ(room->dynamics[ball.index].half.x, 0.05f);

  Ref trapdoor = place(*room, "trapdoor", 1, 0, 1, 0.1f);  // hinge (0, 0), thickness 0.15
  elemDragHandle(*room, trapdoor, 0, 6, 3);
  EXPECT_EQ(mech(*room, trapdoor).half.x, 3.0f);
  elemDragHandle(*room, trapdoor, 0, 0.1f, 0);
  EXPECT_FLOAT_EQ(mech(*room, trapdoor).half.x, 0.2f);  // stays longer than thick

  Ref platform = place(*room, "platform", 0, 0);
  elemDragHandle(*room, platform, kFirstWaypointHandleId, 3, 4);
  elemDragHandle(*room, platform, kFirstWaypointHandleId + 1, 9, 9);  // no such waypoint
  EXPECT_EQ(mech(*room, platform).path_x[0], 3.0f);
  EXPECT_EQ(mech(*room, platform).path_count, 1);
  Ref gate = place(*room, "gate", 0, 0);
  elemDragHandle(*room, gate, kTargetHandleId, -2, 5);
  EXPECT_EQ(mech(*room, gate).to.x, -2.0f);
  elemDragHandle(*room, gate, kRotationHandleId, -2, 5);  // a gate does not turn
  EXPECT_EQ(mech(*room, gate).angle, 0.0f);

  room->spawn = kpVec2{1, 1};
  elemDragHandle(*room, kSpawnRef, 0, 5, 5);
  EXPECT_EQ(room->spawn.x, 1.0f);
}

}  // namespace
