/*
 * Tests impact bursts. kestu_draw_impact is checked at set ages for its cut-offs, ring colour and
 * radius, spokes and the flash of a new burst. kestu_draw_impacts is run on a room played until it
 * holds one impact of each kind. Its calls must match kestu_draw_impact called on each drawable
 * impact in the room's order with that impact's age, and nothing is drawn once the newest burst is
 * 24 ticks old.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "draw/kestu_draw.h"
#include "tests/draw/recording.h"
#include "tests/game/room/room_fixture.h"

namespace {

using namespace draw_test;

TEST(ImpactTest, BurstFadesOverTwentyFourTicksAndFlashesOnlyWhenNew) {
  struct Row {
    int ticks_old;
    bool hit;
    bool drawn;
    bool flash;
    kestu_rgba ring;
  };
  // Ages are ticks over KESTU_IMPACT_TICKS. The ring's alpha is 255 x (1 - age): at 5 ticks 255 x
  // 19 / 24 = 202. Age 1 (24 ticks) and negative ages draw nothing, and the flash shows only below
  // an age of 0.25.
  const Row rows[] = {
      {5, true, true, true, {255, 56, 46, 202}},
      {6, true, true, false, {255, 56, 46, 191}},  // age exactly 0.25
      {7, false, true, false, {255, 242, 191, 181}},
      {0, false, true, true, {255, 242, 191, 255}},
      {24, true, false, false, {}},
      {-1, true, false, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ticks_old);
    kestu_recording_renderer r;
    const float age = static_cast<float>(row.ticks_old) / static_cast<float>(KESTU_IMPACT_TICKS);
    kestu_draw_impact(&r, &kCamera40, 1.0f, 2.0f, age, row.hit);
    if (!row.drawn) {
      EXPECT_TRUE(r.calls.empty());
      continue;
    }
    EXPECT_EQ(r.calls[0].op, kestu_render_op::set_blend);
    const std::vector<kestu_render_call> rings = calls_of(r, kestu_render_op::lines);
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(rings[0].points.size(), 21u);
    expect_rgba(rings[0].color, row.ring);
    // Radius ((0.75 hit, else 0.5) x (1 - (1 - t)^2) + 0.12) x 40 px around (680, 280).
    const float t = age;
    // A hit 5 ticks old: t = 0.2083, 1 - 0.7917² = 0.3733, x 0.75 = 0.28, + 0.12 = 0.40 m, so 16
    // px.
    const float radius = ((row.hit ? 0.75f : 0.5f) * (1.0f - (1.0f - t) * (1.0f - t)) + 0.12f) * 40.0f;
    expect_points({rings[0].points[0]}, {{680 + radius, 280}});
    EXPECT_EQ(calls_of(r, kestu_render_op::line).size(), 8u);
    const std::vector<kestu_render_call> flashes = calls_of(r, kestu_render_op::geometry);
    ASSERT_EQ(flashes.size(), row.flash ? 1u : 0u);
    if (row.flash) {
      EXPECT_EQ(flashes[0].points.size(), 12u);
      // The flash starts at 0.12 m, the ring's radius at age 0. Its alpha 1 - 4t reaches zero at
      // the same 0.25 where the flash stops.
      expect_points({flashes[0].points[0]}, {{680 + 4.8f, 280}});
      EXPECT_EQ(flashes[0].vertex_colors[0].a, kestu_color_bytes({0, 0, 0, 1.0f - 4.0f * t}).a);
    }
  }
}

// A flat room where, in a few ticks, one player shoots another (a shot and a
// dart hit on a player), one strikes a player, one strikes the air and one
// picks up a sword.
room_fixture::Room room_with_every_kind_of_impact() {
  using namespace room_fixture;
  Room room = DescRoom(Flat("\"items\": [{\"item\": \"sword\", \"pos\": [-5.2, 0.2]}], "));
  if (!room) return room;
  Tick join(0);
  // Players 2 and 4 join with strike equipment; player 3 joins near the sword at -5.2.
  join.Join(1, 0.0f, 1.0f).Join(2, 1.0f, 1.0f).Equipment(2, KESTU_ATTACK_STRIKE);
  join.Join(3, -6.0f, 1.0f).Join(4, 8.0f, 1.0f).Equipment(4, KESTU_ATTACK_STRIKE);
  Step(room.get(), join);
  StepIdle(room.get(), 40);
  // Each press holds the buttons for one tick and releases them the next; both ticks are stamped
  // with the room's current tick.
  auto press = [&](uint32_t player, uint8_t buttons, int8_t stick_x) {
    Tick down(kestu_room_tick(room.get()));
    down.Input(player, buttons, stick_x, 0);
    Step(room.get(), down);
    Tick up(kestu_room_tick(room.get()));
    up.Input(player, 0);
    Step(room.get(), up);
  };
  press(2, KESTU_BUTTON_ATTACK, -127);
  press(1, KESTU_BUTTON_ATTACK, 127);  // the dart leaves on the release
  press(4, KESTU_BUTTON_ATTACK, 127);
  press(3, KESTU_BUTTON_USE, 0);
  return room;
}

TEST(ImpactTest, RoomImpactsDrawHitsAndStrikesOldestFirstAtTheirAge) {
  room_fixture::Room room = room_with_every_kind_of_impact();
  ASSERT_TRUE(room);
  // The buffer holds KESTU_ROOM_IMPACTS and is shrunk to the count the room returns.
  std::vector<kestu_impact> impacts(KESTU_ROOM_IMPACTS);
  impacts.resize(static_cast<size_t>(kestu_room_impacts(room.get(), impacts.data(), KESTU_ROOM_IMPACTS)));
  int kinds[4] = {};
  int strikes_on_nobody = 0;
  for (const kestu_impact& impact : impacts) {
    // Guards the four-entry kinds array against an unknown kind.
    ASSERT_LT(impact.kind, 4);
    ++kinds[impact.kind];
    if (impact.kind == KESTU_IMPACT_STRIKE && impact.victim == 0) ++strikes_on_nobody;
  }
  ASSERT_EQ(kinds[KESTU_IMPACT_HIT], 1);
  ASSERT_EQ(kinds[KESTU_IMPACT_STRIKE], 2);
  ASSERT_EQ(strikes_on_nobody, 1);
  ASSERT_EQ(kinds[KESTU_IMPACT_SHOT], 1);
  ASSERT_EQ(kinds[KESTU_IMPACT_PICKUP], 1);

  // Half a tick after the room's present: every burst is younger than 24 ticks.
  const double present = static_cast<double>(kestu_room_tick(room.get())) + 0.5;
  kestu_recording_renderer got;
  kestu_draw_impacts(&got, &kCamera40, room.get(), present);
  kestu_recording_renderer want;
  for (const kestu_impact& impact : impacts) {
    // Kinds ordered after KESTU_IMPACT_STRIKE are left out here, so kestu_draw_impacts must skip
    // them too or the call lists differ.
    if (impact.kind > KESTU_IMPACT_STRIKE) continue;
    const float age = static_cast<float>((present - static_cast<double>(impact.tick)) / 24.0);
    ASSERT_LT(age, 1.0f);
    // A victim selects the hit's red ring and a larger burst; none gives the pale one.
    kestu_draw_impact(&want, &kCamera40, impact.position.x, impact.position.y, age, impact.victim != 0);
  }
  expect_same_calls(got.calls, want.calls);
  // Both hit colours show: red on a player, pale on the air.
  bool red = false;
  bool pale = false;
  for (const kestu_render_call& call : calls_of(got, kestu_render_op::lines)) {
    // The green channel alone tells red (56) from pale (242).
    red = red || call.color.g == 56;
    pale = pale || call.color.g == 242;
  }
  EXPECT_TRUE(red && pale);

  // A full 24 ticks after the newest impact nothing is left to draw.
  uint64_t newest = 0;
  for (const kestu_impact& impact : impacts) newest = std::max(newest, impact.tick);
  kestu_recording_renderer gone;
  // At newest + 24 the newest burst reaches age 1, which draws nothing, and every older one is
  // past it.
  kestu_draw_impacts(&gone, &kCamera40, room.get(), static_cast<double>(newest + 24));
  EXPECT_TRUE(gone.calls.empty());
}

}  // namespace
