/*
 * Draws a room description in world coordinates: zones, statics, dynamics and ropes while editing,
 * mechanisms and doors, each through its own helper. kestu_draw_desc walks the description's
 * tables in a fixed order, clamping each count to its table's capacity, so later layers paint over
 * earlier ones. Every helper converts metres to pixels through kestu_camera_point and sets the
 * colour itself before plain lines. The editing flag reaches the mechanisms, whose bodies at rest
 * appear only while it is set.
 */
#include "draw/room_description.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "draw/entity.h"
#include "draw/palette.h"
#include "draw/sdl/font.h"
#include "draw/shapes.h"
#include "game/description/roomdesc.h"
#include "game/mechanism/mechanism.h"

namespace {

constexpr kestu_color kWaterSurface = {0.55f, 0.8f, 1.0f, 0.9f};
constexpr kestu_color kWindFill = {0.6f, 0.7f, 0.75f, 0.14f};
constexpr kestu_color kWindLine = {0.85f, 0.95f, 1.0f, 0.6f};
constexpr kestu_color kWindArrow = {0.85f, 0.95f, 1.0f, 1.0f};
constexpr kestu_color kGravityFill = {0.5f, 0.3f, 0.7f, 0.18f};
constexpr kestu_color kGravityLine = {0.8f, 0.6f, 1.0f, 0.7f};
constexpr kestu_color kGravityArrow = {0.8f, 0.6f, 1.0f, 1.0f};
constexpr kestu_color kMechMark = {0.75f, 0.85f, 0.95f, 0.9f};  // bouncer, belt and relay marks
constexpr kestu_color kDispenserArrow = {0.55f, 0.65f, 0.75f, 1.0f};
constexpr kestu_color kDoorMark = {0.4f, 0.9f, 0.55f, 1.0f};
constexpr kestu_color kDoorHighlight = {0.75f, 1.0f, 0.8f, 1.0f};
constexpr kestu_color kDoorLabel = {0.4f, 0.9f, 0.55f, 1.0f};
constexpr kestu_color kSpawnCross = {1.0f, 0.47f, 1.0f, 1.0f};
constexpr float kPivotRadius = 0.12f;
constexpr int kLabelSize = 48;
// Belt chevrons sit one a metre; the cap keeps a huge belt from stalling a frame.
constexpr int kMaxBeltChevrons = 1024;

// A negative count reads as zero and a count past capacity as the capacity, so the loops stay
// inside their tables.
int clamp_count(int count, int capacity) { return std::clamp(count, 0, capacity); }

void world_line(kestu_renderer* r, const kestu_camera* camera, float x1, float y1, float x2, float y2) {
  const kpVec2 a = kestu_camera_point(camera, x1, y1);
  const kpVec2 b = kestu_camera_point(camera, x2, y2);
  r->line(a.x, a.y, b.x, b.y);
}

// A line and copies of it 1 .. thickness - 1 pixels lower.
void thick_world_line(kestu_renderer* r, const kestu_camera* camera, float x1, float y1, float x2, float y2,
                      int thickness) {
  const kpVec2 a = kestu_camera_point(camera, x1, y1);
  const kpVec2 b = kestu_camera_point(camera, x2, y2);
  // The extra thickness is in screen pixels, so it stays the same at any zoom; a thickness of 1
  // draws the plain line.
  for (int i = 0; i < thickness; ++i) {
    r->line(a.x, a.y + static_cast<float>(i), b.x, b.y + static_cast<float>(i));
  }
}

void unrotated_box(kestu_renderer* r, const kestu_camera* camera, float x, float y, kpVec2 half, kestu_color fill,
                   kestu_color outline) {
  kestu_draw_box(r, camera, x, y, half.x, half.y, 1.0f, 0.0f, fill, outline);
}

void rotated_box(kestu_renderer* r, const kestu_camera* camera, kpVec2 pos, kpVec2 half, float angle, kestu_color fill,
                 kestu_color outline) {
  kestu_draw_box(r, camera, pos.x, pos.y, half.x, half.y, std::cos(angle), std::sin(angle), fill, outline);
}

// ---- Zones ----

// An arrow of the vector v through the zone's centre, sized to fit the zone.
void zone_arrow(kestu_renderer* r, const kestu_camera* camera, const kestu_zone_desc& zone, kpVec2 v,
                kestu_color color) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  // A vector of length 0.01 or less draws no arrow.
  if (length <= 0.01f) return;
  // A zone of half (2, 1) with flow (10, 0) gives min(1.6, 0.8, 1.5) = 0.8, so the shaft runs 0.8
  // m either side of the centre.
  const float half = std::min({0.8f * zone.half.x, 0.8f * zone.half.y, 0.15f * length});
  const kpVec2 e = {v.x / length * half, v.y / length * half};
  const kpVec2 c = zone.pos;
  r->set_color(color);
  world_line(r, camera, c.x - e.x, c.y - e.y, c.x + e.x, c.y + e.y);
  // Each head stroke goes back to 0.6 of e and out 0.3 of e's length to one side, perpendicular to
  // the shaft.
  for (float side : {1.0f, -1.0f}) {
    world_line(r, camera, c.x + e.x, c.y + e.y, c.x + 0.6f * e.x + side * 0.3f * -e.y,
               c.y + 0.6f * e.y + side * 0.3f * e.x);
  }
}

void draw_zone(kestu_renderer* r, const kestu_camera* camera, const kestu_zone_desc& zone) {
  const kpVec2 p = zone.pos;
  const kpVec2 h = zone.half;
  // Water has a fill and no outline, plus a 2-pixel surface line along its top edge.
  if (zone.kind == KESTU_ZONE_WATER) {
    unrotated_box(r, camera, p.x, p.y, h, kWaterFill, kNone);
    r->set_color(kWaterSurface);
    thick_world_line(r, camera, p.x - h.x, p.y + h.y, p.x + h.x, p.y + h.y, 2);
  } else if (zone.kind == KESTU_ZONE_WIND) {
    unrotated_box(r, camera, p.x, p.y, h, kWindFill, kWindLine);
    zone_arrow(r, camera, zone, zone.flow, kWindArrow);
  } else {
    // Any kind other than water or wind is drawn as a gravity zone.
    unrotated_box(r, camera, p.x, p.y, h, kGravityFill, kGravityLine);
    zone_arrow(r, camera, zone, zone.gravity, kGravityArrow);
  }
}

// ---- Statics and dynamics ----

void draw_static(kestu_renderer* r, const kestu_camera* camera, const kestu_static_desc& s) {
  const bool one_way = s.one_way != KESTU_ONEWAY_NONE;
  if (s.shape == KESTU_SHAPE_BOX) {
    // One-way takes precedence over climbable, so a one-way climbable box gets the one-way
    // colours.
    const kestu_color fill = one_way ? kOneWayFill : s.climbable ? kClimbFill : kPlainFill;
    const kestu_color line = one_way ? kOneWayLine : s.climbable ? kClimbLine : kPlainLine;
    const float c = std::cos(s.angle);
    const float sn = std::sin(s.angle);
    kestu_draw_box(r, camera, s.pos.x, s.pos.y, s.half.x, s.half.y, c, sn, fill, line);
    if (one_way) kestu_draw_oneway(r, camera, s.pos.x, s.pos.y, s.half.x, s.half.y, c, sn, s.one_way);
  } else if (s.shape == KESTU_SHAPE_CIRCLE) {
    // Circles have no climbable colours and no one-way mark; half.x is the radius.
    kestu_draw_circle(r, camera, s.pos.x, s.pos.y, s.half.x, 1.0f, 0.0f, one_way ? kOneWayFill : kPlainFill,
                      one_way ? kOneWayLine : kPlainLine);
  } else {
    // A segment keeps its start in pos and its end in half.
    r->set_color(one_way ? kOneWayLine : kPlainLine);
    thick_world_line(r, camera, s.pos.x, s.pos.y, s.half.x, s.half.y, 3);
  }
}

void draw_dynamic(kestu_renderer* r, const kestu_camera* camera, const kestu_dynamic_desc& d) {
  // Every dynamic uses the awake colours; any shape other than a box is drawn as a circle of
  // radius half.x.
  if (d.shape == KESTU_SHAPE_BOX) {
    rotated_box(r, camera, d.pos, d.half, d.angle, kAwakeFill, kAwakeLine);
  } else {
    kestu_draw_circle(r, camera, d.pos.x, d.pos.y, d.half.x, 1.0f, 0.0f, kAwakeFill, kAwakeLine);
  }
}

// ---- Mechanisms ----

void draw_platform(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m, bool editing) {
  const int count = clamp_count(m.path_count, KESTU_MAX_PATH);
  if (count > 0) {
    // Room for the starting point, every path point, and the closing copy of the start when the
    // path loops.
    kpVec2 path[KESTU_MAX_PATH + 2];
    int n = 0;
    path[n++] = kestu_camera_point(camera, m.pos.x, m.pos.y);
    for (int i = 0; i < count; ++i) path[n++] = kestu_camera_point(camera, m.path_x[i], m.path_y[i]);
    // A looping path closes back to the platform's own position, not to its first path point.
    if (m.loop) path[n++] = path[0];
    r->set_color(kMechPath);
    r->lines(path, n);
  }
  if (!editing) return;
  if (m.one_way != KESTU_ONEWAY_NONE) {
    unrotated_box(r, camera, m.pos.x, m.pos.y, m.half, kOneWayFill, kOneWayLine);
    kestu_draw_oneway(r, camera, m.pos.x, m.pos.y, m.half.x, m.half.y, 1.0f, 0.0f, m.one_way);
  } else {
    unrotated_box(r, camera, m.pos.x, m.pos.y, m.half, kMechFill, kMechLine);
  }
  // An unfilled outline of the platform's size at each path point.
  for (int i = 0; i < count; ++i) unrotated_box(r, camera, m.path_x[i], m.path_y[i], m.half, kNone, kMechPath);
}

void draw_gate(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m, bool editing) {
  r->set_color(kMechPath);
  world_line(r, camera, m.pos.x, m.pos.y, m.to.x, m.to.y);
  unrotated_box(r, camera, m.to.x, m.to.y, m.half, kNone, kMechPath);
  if (editing) unrotated_box(r, camera, m.pos.x, m.pos.y, m.half, kMechFill, kMechLine);
}

void draw_counterweight(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m, bool editing) {
  const float travel = std::fabs(m.travel);
  // The rope rises 1 m plus the travel above the higher end; with pos.y 2, to.y 4 and travel 1.5
  // the top is at 6.5.
  const float top = std::max(m.pos.y, m.to.y) + travel + 1.0f;
  const kpVec2 rope[4] = {kestu_camera_point(camera, m.pos.x, m.pos.y), kestu_camera_point(camera, m.pos.x, top),
                          kestu_camera_point(camera, m.to.x, top), kestu_camera_point(camera, m.to.x, m.to.y)};
  r->set_color(kMechPath);
  r->lines(rope, 4);
  // The two ghosts are moved by travel in opposite directions: the pos body down and the to body
  // up.
  unrotated_box(r, camera, m.pos.x, m.pos.y - m.travel, m.half, kNone, kMechPath);
  unrotated_box(r, camera, m.to.x, m.to.y + m.travel, m.half, kNone, kMechPath);
  if (editing) {
    unrotated_box(r, camera, m.pos.x, m.pos.y, m.half, kMechFill, kMechLine);
    unrotated_box(r, camera, m.to.x, m.to.y, m.half, kMechFill, kMechLine);
  }
}

// An arrow out of the bouncer's face, longer for a stronger bounce.
void draw_bouncer(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m, bool editing) {
  if (editing) rotated_box(r, camera, m.pos, m.half, m.angle, kMechFill, kMechLine);
  const float c = std::cos(m.angle);
  const float s = std::sin(m.angle);
  // u is the bouncer's local up axis; the arrow starts on the face half.y out from the centre.
  const kpVec2 u = {-s, c};
  // The arrow reaches 0.2 m per unit of speed past the face, capped at 3 m: speed 10 gives 2 m,
  // and 15 or more gives 3 m.
  const float reach = m.half.y + std::min(3.0f, 0.2f * m.speed);
  const kpVec2 tip = {m.pos.x + reach * u.x, m.pos.y + reach * u.y};
  r->set_color(kMechMark);
  world_line(r, camera, m.pos.x + m.half.y * u.x, m.pos.y + m.half.y * u.y, tip.x, tip.y);
  for (float side : {1.0f, -1.0f}) {
    // Each head stroke goes 0.3 m back along u and 0.3 m sideways along the local x axis (c, s).
    world_line(r, camera, tip.x, tip.y, tip.x - 0.3f * u.x + side * 0.3f * c, tip.y - 0.3f * u.y + side * 0.3f * s);
  }
}

// Chevrons along the belt's top face pointing the way it carries.
void draw_belt(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m, bool editing) {
  if (editing) rotated_box(r, camera, m.pos, m.half, m.angle, kMechFill, kMechLine);
  const float c = std::cos(m.angle);
  const float s = std::sin(m.angle);
  auto screen = [&](float u, float v) {
    return kestu_camera_point(camera, m.pos.x + u * c - v * s, m.pos.y + u * s + v * c);
  };
  // A speed of zero or less points the chevrons toward negative local x.
  const float g = m.speed > 0.0f ? 0.25f : -0.25f;
  const float h = m.half.y;
  r->set_color(kMechMark);
  // Counting chevrons rather than stepping f keeps a huge belt from looping
  // forever once f + 1 rounds back to f.
  for (int k = 0; k < kMaxBeltChevrons; ++k) {
    // Chevrons start 0.5 m in from one end and stop 0.2 m short of the other; a half length of 2
    // gives f = -1.5, -0.5, 0.5, 1.5, which is four chevrons. The negated test also stops on NaN.
    const float f = 0.5f - m.half.x + static_cast<float>(k);
    if (!(f < m.half.x - 0.2f)) break;
    // The arms start 0.25 m above and 0.15 m below the top face and meet at a head 0.25 m along,
    // 0.05 m above it.
    const kpVec2 head = screen(f + g, h + 0.05f);
    const kpVec2 upper = screen(f, h + 0.25f);
    const kpVec2 lower = screen(f, h - 0.15f);
    r->line(upper.x, upper.y, head.x, head.y);
    r->line(lower.x, lower.y, head.x, head.y);
  }
}

void draw_relay(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m) {
  const kpVec2 p = kestu_camera_point(camera, m.pos.x, m.pos.y);
  // A fixed 6-pixel diamond at any zoom; the fifth point repeats the first to close it.
  const kpVec2 diamond[5] = {{p.x - 6.0f, p.y},
                             {p.x, p.y - 6.0f},
                             {p.x + 6.0f, p.y},
                             {p.x, p.y + 6.0f},
                             {p.x - 6.0f, p.y}};
  r->set_color(kMechMark);
  r->lines(diamond, 5);
  char label[kLabelSize];
  // snprintf cuts the label to kLabelSize - 1 characters.
  std::snprintf(label, sizeof label, "%s %u", kestu_relay_op_name(m.op), m.id);
  r->debug_text(p.x + 8.0f, p.y - 4.0f, label);
}

// The ghost of what a dispenser drops, and an arrow pointing down onto it.
void draw_dispenser(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m) {
  // top is the ghost's upper edge: half.y above the centre for a box, the radius half.x for a
  // circle.
  float top = m.pos.y + m.half.y;
  if (m.shape == KESTU_SHAPE_CIRCLE) {
    kestu_draw_circle(r, camera, m.pos.x, m.pos.y, m.half.x, 1.0f, 0.0f, kNone, kMechPath);
    top = m.pos.y + m.half.x;
  } else {
    unrotated_box(r, camera, m.pos.x, m.pos.y, m.half, kNone, kMechPath);
  }
  const kpVec2 t = kestu_camera_point(camera, m.pos.x, top);
  r->set_color(kDispenserArrow);
  // The arrow's tip stops 2 pixels above the top edge; subtracting moves up because screen y grows
  // downward.
  r->line(t.x, t.y - 10.0f, t.x, t.y - 2.0f);
  r->line(t.x - 3.0f, t.y - 5.0f, t.x, t.y - 2.0f);
  r->line(t.x + 3.0f, t.y - 5.0f, t.x, t.y - 2.0f);
}

// Motors, levers, trapdoors and unknown kinds: a pivot where the hinge is
// (a trapdoor's at its hinge end) and, while editing, the body at rest.
void draw_hinged(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m, bool editing) {
  // A trapdoor pivots half.y to the right of its position; every other kind pivots on its
  // position.
  const float pivot_x = m.kind == KESTU_MECH_TRAPDOOR ? m.pos.x + m.half.y : m.pos.x;
  kestu_draw_circle(r, camera, pivot_x, m.pos.y, kPivotRadius, 1.0f, 0.0f, kMechLine, kMechLine);
  if (!editing) return;
  kestu_mech_pose pose;
  // The body is drawn at the pose kestu_mech_rest_pose fills in, turned by that pose's rotation,
  // not at pos.
  kestu_mech_rest_pose(&m, nullptr, false, &pose);
  const float c = pose.rot.c;
  const float s = pose.rot.s;
  if (m.kind == KESTU_MECH_TRAPDOOR) {
    // The flap is a capsule: a box between its two end circles.
    const float reach = m.half.x - m.half.y;
    kestu_draw_box(r, camera, pose.pos.x, pose.pos.y, reach, m.half.y, c, s, kMechFill, kMechLine);
    for (float side : {1.0f, -1.0f}) {
      kestu_draw_circle(r, camera, pose.pos.x + side * reach * c, pose.pos.y + side * reach * s, m.half.y, c, s,
                        kMechFill, kMechLine);
    }
  } else if (m.shape == KESTU_SHAPE_CIRCLE) {
    kestu_draw_circle(r, camera, pose.pos.x, pose.pos.y, m.half.x, c, s, kMechFill, kMechLine);
  } else {
    kestu_draw_box(r, camera, pose.pos.x, pose.pos.y, m.half.x, m.half.y, c, s, kMechFill, kMechLine);
  }
}

void draw_mechanism(kestu_renderer* r, const kestu_camera* camera, const kestu_mech_desc& m, bool editing) {
  switch (m.kind) {
    case KESTU_MECH_PLATFORM:
      draw_platform(r, camera, m, editing);
      break;
    // Plates and buttons draw nothing unless editing.
    case KESTU_MECH_PLATE:
      if (editing) unrotated_box(r, camera, m.pos.x, m.pos.y, m.half, kMechFill, kMechLine);
      break;
    case KESTU_MECH_GATE:
      draw_gate(r, camera, m, editing);
      break;
    case KESTU_MECH_COUNTERWEIGHT:
      draw_counterweight(r, camera, m, editing);
      break;
    case KESTU_MECH_BOUNCER:
      draw_bouncer(r, camera, m, editing);
      break;
    case KESTU_MECH_BELT:
      draw_belt(r, camera, m, editing);
      break;
    case KESTU_MECH_BUTTON:
      if (editing) rotated_box(r, camera, m.pos, m.half, m.angle, kMechFill, kMechLine);
      break;
    // Relays and dispensers draw their marks whether or not editing.
    case KESTU_MECH_RELAY:
      draw_relay(r, camera, m);
      break;
    case KESTU_MECH_DISPENSER:
      draw_dispenser(r, camera, m);
      break;
    // Motors, levers, trapdoors and any unlisted kind share the hinged drawing.
    default:
      draw_hinged(r, camera, m, editing);
      break;
  }
}

// ---- Doors ----

void draw_door(kestu_renderer* r, const kestu_camera* camera, const kestu_door_desc& door, bool highlighted) {
  const kestu_color mark = highlighted ? kDoorHighlight : kDoorMark;
  const kpVec2 p = door.pos;
  const kpVec2 h = door.half;
  // The destination may fill its whole field without a terminator.
  const int name_length = static_cast<int>(strnlen(door.to, sizeof door.to));
  char label[kLabelSize];
  if (door.side == KESTU_DOOR_LEFT || door.side == KESTU_DOOR_RIGHT) {
    const bool left = door.side == KESTU_DOOR_LEFT;
    // edge is the box side a left door has on its left and a right door on its right; inward runs
    // 60% of the half width back into the box.
    const float edge = left ? p.x - h.x : p.x + h.x;
    const float inward = left ? 0.6f * h.x : -0.6f * h.x;
    unrotated_box(r, camera, p.x, p.y, h, kDoorFill, kNone);
    const kpVec2 top = kestu_camera_point(camera, edge, p.y + h.y);
    const kpVec2 bottom = kestu_camera_point(camera, edge, p.y - h.y);
    r->set_color(mark);
    // Drawing at x offsets -1, 0 and 1 widens the edge line to 3 pixels.
    for (float dx : {-1.0f, 0.0f, 1.0f}) r->line(top.x + dx, top.y, bottom.x + dx, bottom.y);
    // The top bracket is 2 pixels thick and the bottom one a single pixel.
    thick_world_line(r, camera, edge, p.y + h.y, edge + inward, p.y + h.y, 2);
    world_line(r, camera, edge, p.y - h.y, edge + inward, p.y - h.y);
    std::snprintf(label, sizeof label, left ? "< %.*s" : "%.*s >", name_length, door.to);
    // A right door's label ends 4 pixels left of the edge, its width taken as KESTU_FONT_SIZE
    // pixels per character.
    const float label_x =
        left ? top.x + 4.0f : top.x - static_cast<float>(KESTU_FONT_SIZE * static_cast<int>(std::strlen(label))) - 4.0f;
    r->set_color(kDoorLabel);
    r->debug_text(label_x, top.y + 4.0f, label);
  } else {
    // Doors on any other side get an outlined box and their bare name 12 pixels above the top-left
    // corner.
    unrotated_box(r, camera, p.x, p.y, h, kDoorFill, mark);
    const kpVec2 corner = kestu_camera_point(camera, p.x - h.x, p.y + h.y);
    std::snprintf(label, sizeof label, "%.*s", name_length, door.to);
    r->set_color(kDoorLabel);
    r->debug_text(corner.x, corner.y - 12.0f, label);
  }
}

// A rope as the room builds it, for the editor: a pivot at its anchor and its
// segments hanging straight down, length / segments each, at most 64 (the
// room builds no more). The running room draws its own segments instead.
constexpr int kMaxRopeSegments = 64;
constexpr float kRopeHalfWidth = 0.08f;  // a segment capsule's radius

void draw_rope(kestu_renderer* r, const kestu_camera* camera, const kestu_rope_desc& rope) {
  // A zero or negative count returns before the division; a segment length that is not positive,
  // including NaN, returns after it.
  if (rope.segments <= 0) return;
  const float segment = rope.length / static_cast<float>(rope.segments);
  if (!(segment > 0.0f)) return;
  // With 100 segments over 10 m each segment is 0.1 m long, and only 64 are drawn, reaching 6.4 m
  // below the anchor.
  const int count = std::min(rope.segments, kMaxRopeSegments);
  for (int k = 0; k < count; ++k) {
    // Segment k is centred k + 0.5 segment lengths below the anchor; 4 segments over 2 m give
    // centres 0.25, 0.75, 1.25 and 1.75 m down.
    kestu_draw_rope_segment(r, camera, rope.pos.x, rope.pos.y - (static_cast<float>(k) + 0.5f) * segment,
                            kRopeHalfWidth, 0.5f * segment, 1.0f, 0.0f);
  }
  // Drawn last so the pivot sits over the first segment.
  kestu_draw_circle(r, camera, rope.pos.x, rope.pos.y, kPivotRadius, 1.0f, 0.0f, kMechLine, kMechLine);
}

}  // namespace

void kestu_draw_desc(kestu_renderer* renderer, const kestu_camera* camera, const kestu_roomdesc* desc, bool editing,
                     int highlighted_door) {
  // Zones come first so every other layer paints over them.
  for (int i = 0; i < clamp_count(desc->zone_count, KESTU_MAX_ZONES); ++i) {
    draw_zone(renderer, camera, desc->zones[i]);
  }
  for (int i = 0; i < clamp_count(desc->static_count, KESTU_MAX_STATICS); ++i) {
    draw_static(renderer, camera, desc->statics[i]);
  }
  if (editing) {
    for (int i = 0; i < clamp_count(desc->dynamic_count, KESTU_MAX_DYNAMICS); ++i) {
      draw_dynamic(renderer, camera, desc->dynamics[i]);
    }
    for (int i = 0; i < clamp_count(desc->rope_count, KESTU_MAX_ROPES); ++i) {
      draw_rope(renderer, camera, desc->ropes[i]);
    }
  }
  for (int i = 0; i < clamp_count(desc->mechanism_count, KESTU_MAX_MECHANISMS); ++i) {
    draw_mechanism(renderer, camera, desc->mechanisms[i], editing);
  }
  for (int i = 0; i < clamp_count(desc->door_count, KESTU_MAX_DOORS); ++i) {
    // Drawn last so door marks and labels sit on top of mechanisms and statics.
    draw_door(renderer, camera, desc->doors[i], i == highlighted_door);
  }
}

void kestu_draw_spawn(kestu_renderer* renderer, const kestu_camera* camera, const kestu_roomdesc* desc) {
  // The offsets are in pixels, so the cross keeps its size at any camera scale.
  const kpVec2 p = kestu_camera_point(camera, desc->spawn.x, desc->spawn.y);
  renderer->set_color(kSpawnCross);
  renderer->line(p.x - 6.0f, p.y, p.x + 6.0f, p.y);
  renderer->line(p.x, p.y - 6.0f, p.x, p.y + 6.0f);
}
