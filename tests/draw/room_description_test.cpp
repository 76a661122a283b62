// Tests of drawing a room description: what each element, zone, mechanism, door and spawn puts on the canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "draw/kestu_draw.h"
#include "game/kestu_game.h"
#include "tests/draw/recording.h"

namespace {

using namespace draw_test;

std::unique_ptr<kestu_roomdesc> empty_room() {
  auto desc = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(desc.get(), "test");
  return desc;
}

kestu_mech_desc& add_mechanism(kestu_roomdesc* desc, int kind, kpVec2 pos) {
  kestu_mech_desc& m = desc->mechanisms[desc->mechanism_count++];
  kestu_mech_desc_default(&m, kind);
  m.pos = pos;
  m.half = {1.0f, 0.25f};
  return m;
}

kestu_door_desc& add_door(kestu_roomdesc* desc, int side, const char* to) {
  kestu_door_desc& d = desc->doors[desc->door_count++];
  d.pos = {0.0f, 0.0f};
  d.half = {1.0f, 2.0f};
  d.side = static_cast<uint8_t>(side);
  kestu_text_set(d.to, sizeof d.to, to);
  return d;
}

// Geometry carries its own colours; the draw colour counts for the rest.
bool same_call(const kestu_render_call& a, const kestu_render_call& b) {
  if (a.op != b.op || a.points.size() != b.points.size() || a.text != b.text || a.vertex_colors != b.vertex_colors) {
    return false;
  }
  if (a.op != kestu_render_op::geometry && !(a.color == b.color)) return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
  }
  return true;
}

bool has_vertex_color(const kestu_render_call& call, kestu_color color) {
  const kestu_rgba bytes = kestu_color_bytes(color);
  return std::any_of(call.vertex_colors.begin(), call.vertex_colors.end(), [&](kestu_rgba c) { return c == bytes; });
}

std::vector<kestu_render_call> draw_desc(const kestu_roomdesc* desc, bool editing, int highlight = -1,
                                         bool* blend_set = nullptr) {
  kestu_recording_renderer r;
  kestu_draw_desc(&r, &kCamera40, desc, editing, highlight);
  if (blend_set) *blend_set = sets_blend(r);
  return r.draws();
}

TEST(RoomDescriptionTest, EmptyDescriptionDrawsNothing) {
  auto desc = empty_room();
  for (bool editing : {false, true}) {
    kestu_recording_renderer r;
    kestu_draw_desc(&r, &kCamera40, desc.get(), editing, 0);
    EXPECT_TRUE(r.calls.empty());
  }
}

// Every mechanism kind with a dynamic body beside it: without the editing
// flag exactly the bodies go, and everything else is drawn the same way.
TEST(RoomDescriptionTest, EditingOffHidesDynamicAndMechanismBodiesOnly) {
  struct Row {
    int kind;
    int bodies;       // body fills drawn only while editing
    bool more_drawn;  // something besides the body is drawn
  };
  const Row rows[] = {
      {KESTU_MECH_PLATFORM, 1, true},
      {KESTU_MECH_MOTOR, 1, true},
      {KESTU_MECH_LEVER, 1, true},
      {KESTU_MECH_PLATE, 1, false},
      {KESTU_MECH_GATE, 1, true},
      {KESTU_MECH_TRAPDOOR, 3, true},
      {KESTU_MECH_COUNTERWEIGHT, 2, true},
      {KESTU_MECH_BOUNCER, 1, true},
      {KESTU_MECH_BELT, 1, true},
      {KESTU_MECH_BUTTON, 1, false},
      {KESTU_MECH_RELAY, 0, true},
      {KESTU_MECH_DISPENSER, 0, true},
      {0, 1, true},
      {13, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    auto desc = empty_room();
    kestu_dynamic_desc& box = desc->dynamics[desc->dynamic_count++];
    box = {KESTU_SHAPE_BOX, {5.0f, 5.0f}, {0.5f, 0.5f}, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f};
    kestu_mech_desc& m = add_mechanism(desc.get(), row.kind, {0.0f, 0.0f});
    m.path_count = 1;
    m.path_x[0] = 4.0f;
    m.path_y[0] = 0.0f;
    m.to = {0.0f, 3.0f};
    m.travel = 1.0f;
    m.speed = 5.0f;
    m.id = 3;

    bool blend_set = true;
    const std::vector<kestu_render_call> on = draw_desc(desc.get(), true, -1, &blend_set);
    EXPECT_FALSE(blend_set);
    const std::vector<kestu_render_call> off = draw_desc(desc.get(), false, -1, &blend_set);
    EXPECT_FALSE(blend_set);

    auto body_fills = [](const std::vector<kestu_render_call>& draws, kestu_color fill) {
      return std::count_if(draws.begin(), draws.end(), [&](const kestu_render_call& c) {
        return c.op == kestu_render_op::geometry && has_vertex_color(c, fill);
      });
    };
    EXPECT_EQ(body_fills(on, kMechFill), row.bodies);
    EXPECT_EQ(body_fills(on, kAwakeFill), 1);
    EXPECT_EQ(body_fills(off, kMechFill), 0);
    EXPECT_EQ(body_fills(off, kAwakeFill), 0);
    EXPECT_EQ(!off.empty(), row.more_drawn);
    // What editing off draws, editing on draws too, in the same order.
    size_t next = 0;
    for (const kestu_render_call& call : on) {
      if (next < off.size() && same_call(call, off[next])) ++next;
    }
    EXPECT_EQ(next, off.size());
  }
}

// The editor sees every rope as the room builds it: its segments hanging
// straight down from the anchor, at most 64; play mode draws the running
// room's segments instead, so without the flag nothing of a rope is drawn.
TEST(RoomDescriptionTest, EditingDrawsRopesAsTheRoomBuildsThem) {
  auto desc = empty_room();
  desc->rope_count = 2;
  desc->ropes[0] = {{1.0f, 5.0f}, 4.0f, 8, ""};
  desc->ropes[1] = {{-3.0f, 20.0f}, 40.0f, 80, ""};
  EXPECT_TRUE(draw_desc(desc.get(), false).empty());
  const std::vector<kestu_render_call> on = draw_desc(desc.get(), true);
  std::vector<const kestu_render_call*> segments;
  for (const kestu_render_call& c : on) {
    if (c.op == kestu_render_op::geometry && has_vertex_color(c, kRopeFill)) segments.push_back(&c);
  }
  ASSERT_EQ(segments.size(), 8u + 64u);
  // Segment k of the first rope is 0.5 m long, centred 0.25 + 0.5k m below the anchor.
  auto centre_y = [](const kestu_render_call& c) {
    float y = 0.0f;
    for (const kpVec2& p : c.points) y += p.y;
    return y / static_cast<float>(c.points.size());
  };
  EXPECT_FLOAT_EQ(centre_y(*segments[0]), kestu_camera_point(&kCamera40, 1.0f, 4.75f).y);
  EXPECT_FLOAT_EQ(centre_y(*segments[7]), kestu_camera_point(&kCamera40, 1.0f, 1.25f).y);
  // The long rope ends where its 64th segment does: 64 × 0.5 m below its anchor.
  float lowest = 0.0f;
  for (const kpVec2& p : segments.back()->points) lowest = std::max(lowest, p.y);
  EXPECT_FLOAT_EQ(lowest, kestu_camera_point(&kCamera40, -3.0f, 20.0f - 32.0f).y);
}

// Hinged kinds show a pivot where the hinge is and, while editing, the body
// at its rest pose; each fill is found by the centre of its points.
TEST(RoomDescriptionTest, HingedBodiesRestWhereTheirPoseSays) {
  struct Row {
    const char* name;
    int kind;
    uint8_t shape;
    kpVec2 pos, half;
    kpVec2 pivot;
    std::vector<kpVec2> bodies;
  };
  const Row rows[] = {
      // Swung by its angle 0.6 about the pivot: centre (-sin 0.6, cos 0.6) x 0.5 m.
      {"lever", KESTU_MECH_LEVER, KESTU_SHAPE_BOX, {0, 0}, {0.1f, 0.5f}, {640, 360}, {{628.7071f, 343.4933f}}},
      // Closed: the flap reaches from the hinge at x + 0.25 to x + 2, with round ends.
      {"trapdoor",
       KESTU_MECH_TRAPDOOR,
       KESTU_SHAPE_BOX,
       {0, 0},
       {1.0f, 0.25f},
       {650, 360},
       {{680, 360}, {710, 360}, {650, 360}}},
      {"round motor", KESTU_MECH_MOTOR, KESTU_SHAPE_CIRCLE, {1, 2}, {0.5f, 0.5f}, {680, 280}, {{680, 280}}},
      {"unknown kind", 13, KESTU_SHAPE_BOX, {1, 2}, {0.5f, 0.5f}, {680, 280}, {{680, 280}}},
  };
  auto centre = [](const kestu_render_call& call) {
    kpVec2 sum = {0.0f, 0.0f};
    for (kpVec2 p : call.points) sum = {sum.x + p.x, sum.y + p.y};
    const float n = static_cast<float>(call.points.size());
    return kpVec2{sum.x / n, sum.y / n};
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto desc = empty_room();
    kestu_mech_desc& m = add_mechanism(desc.get(), row.kind, row.pos);
    m.shape = row.shape;
    m.half = row.half;
    std::vector<kpVec2> pivots, bodies;
    for (const kestu_render_call& call : draw_desc(desc.get(), true)) {
      if (call.op != kestu_render_op::geometry) continue;
      (has_vertex_color(call, kMechFill) ? bodies : pivots).push_back(centre(call));
    }
    expect_points(pivots, {row.pivot});
    // Rest poses turn by the game's own cosine and sine, close to the library's.
    expect_points(bodies, row.bodies, 0.01f);
  }
}

TEST(RoomDescriptionTest, StaticsTakeTheFirstColourRuleThatApplies) {
  struct Row {
    const char* name;
    uint8_t shape, climbable, one_way;
    kestu_rgba fill, line;
    size_t chevron_lines;
  };
  const kestu_rgba plain_fill = {77, 82, 102, 255}, plain_line = {158, 163, 189, 255};
  const kestu_rgba one_way_fill = {56, 112, 107, 255}, one_way_line = {128, 235, 209, 255};
  const Row rows[] = {
      {"plain box", KESTU_SHAPE_BOX, 0, 0, plain_fill, plain_line, 0},
      {"climbable box", KESTU_SHAPE_BOX, 1, 0, {107, 87, 71, 255}, {204, 168, 128, 255}, 0},
      {"one-way climbable box", KESTU_SHAPE_BOX, 1, 1, one_way_fill, one_way_line, 2},
      {"climbable circle", KESTU_SHAPE_CIRCLE, 1, 0, plain_fill, plain_line, 0},
      {"one-way circle", KESTU_SHAPE_CIRCLE, 0, 1, one_way_fill, one_way_line, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto desc = empty_room();
    kestu_static_desc& s = desc->statics[desc->static_count++];
    s.shape = row.shape;
    s.pos = {0.0f, 0.0f};
    s.half = {1.0f, 0.5f};
    s.climbable = row.climbable;
    s.one_way = row.one_way;
    const std::vector<kestu_render_call> draws = draw_desc(desc.get(), false);
    ASSERT_EQ(draws.size(), 2 + row.chevron_lines);
    expect_rgba(draws[0].vertex_colors[0], row.fill);
    expect_rgba(draws[1].color, row.line);
  }

  // A segment runs from pos to half, three pixels thick downwards.
  auto desc = empty_room();
  kestu_static_desc& s = desc->statics[desc->static_count++];
  s.shape = KESTU_SHAPE_SEGMENT;
  s.pos = {0.0f, 0.0f};
  s.half = {1.0f, 2.0f};
  const std::vector<kestu_render_call> draws = draw_desc(desc.get(), false);
  ASSERT_EQ(draws.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    expect_points(draws[i].points, {{640, 360.0f + i}, {680, 280.0f + i}});
    expect_rgba(draws[i].color, plain_line);
  }
}

TEST(RoomDescriptionTest, ZonesDrawTheirBoxAndWhatMovesInside) {
  struct Row {
    const char* name;
    uint8_t kind;
    kpVec2 gravity, flow;
    kestu_rgba fill;
    std::vector<kpVec2> lines;  // what follows the box, two points per line
  };
  // A 4 x 4 m zone at the origin; arrows are 1.5 m long each way for |v| = 10.
  const Row rows[] = {
      {"water: a two-pixel surface",
       KESTU_ZONE_WATER,
       {0, 0},
       {0, 0},
       {38, 89, 179, 102},
       {{560, 280}, {720, 280}, {560, 281}, {720, 281}}},
      {"still wind: the box alone", KESTU_ZONE_WIND, {0, 0}, {0, 0}, {153, 179, 191, 36}, {}},
      {"gravity down",
       KESTU_ZONE_GRAVITY,
       {0, -10},
       {0, 0},
       {128, 77, 179, 46},
       {{640, 300}, {640, 420}, {640, 420}, {658, 396}, {640, 420}, {622, 396}}},
      {"wind right",
       KESTU_ZONE_WIND,
       {0, 0},
       {10, 0},
       {153, 179, 191, 36},
       {{580, 360}, {700, 360}, {700, 360}, {676, 342}, {700, 360}, {676, 378}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto desc = empty_room();
    kestu_zone_desc& z = desc->zones[desc->zone_count++];
    z.kind = row.kind;
    z.pos = {0.0f, 0.0f};
    z.half = {2.0f, 2.0f};
    z.gravity = row.gravity;
    z.flow = row.flow;
    const std::vector<kestu_render_call> draws = draw_desc(desc.get(), false);
    ASSERT_GE(draws.size(), 2u);
    expect_rgba(draws[0].vertex_colors[0], row.fill);
    std::vector<kpVec2> lines;
    for (size_t i = 2; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i].op, kestu_render_op::line);
      lines.insert(lines.end(), draws[i].points.begin(), draws[i].points.end());
    }
    expect_points(lines, row.lines);
  }
}

TEST(RoomDescriptionTest, PlatformPathClosesOnlyWhenItLoopsAndHasPoints) {
  struct Row {
    int path_count;
    uint8_t loop;
    std::vector<kpVec2> path;
  };
  const Row rows[] = {
      {0, 1, {}},
      {1, 0, {{640, 360}, {840, 360}}},
      {1, 1, {{640, 360}, {840, 360}, {640, 360}}},
      {100, 0, std::vector<kpVec2>(KESTU_MAX_PATH + 1)},  // a count past the table reads 8
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path_count * 10 + row.loop);
    auto desc = empty_room();
    kestu_mech_desc& m = add_mechanism(desc.get(), KESTU_MECH_PLATFORM, {0.0f, 0.0f});
    m.path_count = row.path_count;
    m.loop = row.loop;
    for (int i = 0; i < KESTU_MAX_PATH; ++i) m.path_x[i] = 5.0f;
    const std::vector<kestu_render_call> draws = draw_desc(desc.get(), false);
    if (row.path.empty()) {
      EXPECT_TRUE(draws.empty());
      continue;
    }
    ASSERT_EQ(draws.size(), 1u);
    expect_rgba(draws[0].color, {140, 166, 191, 153});
    if (row.path_count <= KESTU_MAX_PATH) {
      expect_points(draws[0].points, row.path);
    } else {
      EXPECT_EQ(draws[0].points.size(), row.path.size());
    }
  }
}

TEST(RoomDescriptionTest, BeltChevronsPointTheWayItCarries) {
  struct Row {
    float speed;
    float head_x;  // screen x of the first chevron's head
  };
  for (const Row& row : {Row{3.0f, 590.0f}, Row{-3.0f, 570.0f}, Row{0.0f, 570.0f}}) {
    SCOPED_TRACE(row.speed);
    auto desc = empty_room();
    kestu_mech_desc& m = add_mechanism(desc.get(), KESTU_MECH_BELT, {0.0f, 0.0f});
    m.half = {2.0f, 0.5f};
    m.speed = row.speed;
    const std::vector<kestu_render_call> draws = draw_desc(desc.get(), false);
    // Half width 2: chevrons at -1.5, -0.5, 0.5 and 1.5 m, two lines each.
    ASSERT_EQ(draws.size(), 8u);
    for (size_t chevron = 0; 2 * chevron < draws.size(); ++chevron) {
      const float f = 580.0f + 40.0f * static_cast<float>(chevron);
      const float head = row.head_x + 40.0f * static_cast<float>(chevron);
      expect_points(draws[2 * chevron].points, {{f, 330}, {head, 338}});
      expect_points(draws[2 * chevron + 1].points, {{f, 346}, {head, 338}});
    }
    expect_rgba(draws[0].color, {191, 217, 242, 230});
  }
}

TEST(RoomDescriptionTest, RelayShowsADiamondAndItsOperationAndId) {
  auto desc = empty_room();
  kestu_mech_desc& m = add_mechanism(desc.get(), KESTU_MECH_RELAY, {1.0f, 2.0f});
  m.op = KESTU_RELAY_AND;
  m.id = 3;
  const std::vector<kestu_render_call> draws = draw_desc(desc.get(), false);
  ASSERT_EQ(draws.size(), 2u);
  expect_points(draws[0].points, {{674, 280}, {680, 274}, {686, 280}, {680, 286}, {674, 280}});
  EXPECT_EQ(draws[1].text, "and 3");
  expect_points(draws[1].points, {{688, 276}});
  expect_rgba(draws[1].color, {191, 217, 242, 230});
}

TEST(RoomDescriptionTest, DoorLabelsSitByTheirEdgeAndOneDoorIsMarked) {
  struct Row {
    int side;
    const char* text;
    kpVec2 at;
  };
  // A 2 x 4 m door at the origin: edges at x 600 and 680 px, top at y 280 px.
  const Row rows[] = {
      {KESTU_DOOR_RIGHT, "hall >", {680 - 8 * 6 - 4, 284}},
      {KESTU_DOOR_LEFT, "< hall", {604, 284}},
      {KESTU_DOOR_BACK, "hall", {600, 268}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto desc = empty_room();
    add_door(desc.get(), row.side, "hall");
    const std::vector<kestu_render_call> texts = [&] {
      kestu_recording_renderer r;
      kestu_draw_desc(&r, &kCamera40, desc.get(), false, -1);
      return calls_of(r, kestu_render_op::debug_text);
    }();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, row.text);
    expect_points(texts[0].points, {row.at});
    expect_rgba(texts[0].color, {102, 230, 140, 255});
  }

  // A destination filling its whole field still makes a bounded label.
  auto full = empty_room();
  kestu_door_desc& d = add_door(full.get(), KESTU_DOOR_BACK, "");
  std::memset(d.to, 'x', sizeof d.to);
  const std::vector<kestu_render_call> draws = draw_desc(full.get(), false);
  EXPECT_EQ(draws.back().text, std::string(sizeof d.to, 'x'));

  // A right door's marks (three edge lines, the top twice, the bottom) and a
  // back door's outline take the highlight only when their index is given.
  const kestu_rgba highlight = {191, 255, 204, 255};
  struct Mark {
    int highlighted;
    long marked;
  };
  for (const Mark& mark : {Mark{-1, 0}, Mark{0, 6}, Mark{1, 1}, Mark{2, 0}, Mark{16, 0}}) {
    SCOPED_TRACE(mark.highlighted);
    auto desc = empty_room();
    add_door(desc.get(), KESTU_DOOR_RIGHT, "east");
    add_door(desc.get(), KESTU_DOOR_BACK, "up");
    const std::vector<kestu_render_call> drawn = draw_desc(desc.get(), false, mark.highlighted);
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [&](const kestu_render_call& c) { return c.color == highlight && c.text.empty(); }),
              mark.marked);
  }
}

TEST(RoomDescriptionTest, SpawnIsACrossOfTwelvePixels) {
  auto desc = empty_room();
  desc->spawn = {1.0f, 2.0f};
  kestu_recording_renderer r;
  kestu_draw_spawn(&r, &kCamera40, desc.get());
  const std::vector<kestu_render_call> draws = r.draws();
  ASSERT_EQ(draws.size(), 2u);
  expect_points(draws[0].points, {{674, 280}, {686, 280}});
  expect_points(draws[1].points, {{680, 274}, {680, 286}});
  expect_rgba(draws[0].color, {255, 120, 255, 255});
}

}  // namespace
