// The editor's view of a room description's elements: how an element is
// named (Ref), its collections and their limits, the palette of placeable
// kinds, and the geometry that the canvas, tools, checks and inspector share
// (bounds, picking, origin, moving, mirroring, labels). Everything works on
// the room description in place; nothing here keeps state but the palette.
// References are not checked against the collection counts unless a call says
// so: callers pass references that are valid for the room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/description/roomdesc.h"

// ---- Collections ----
enum Coll : int32_t {
  kCollStatics = 0,
  kCollDynamics = 1,
  kCollDoors = 2,
  kCollRopes = 3,
  kCollMechanisms = 4,
  kCollZones = 5,
  kCollSpawn = 6,  // the one spawn point
};

// One element: a collection and a place in it; index -1 is none.
struct Ref {
  Coll coll = kCollStatics;
  int32_t index = -1;
  friend bool operator==(const Ref&, const Ref&) = default;
};

inline constexpr Ref kSpawnRef{kCollSpawn, 0};

// "statics", "dynamics", "doors", "ropes", "mechanisms", "zones", "spawn"; "?" beyond.
const char* collName(Coll c);
// Elements of that collection in the room: 1 for the spawn point, 0 beyond 0..6.
int collCount(const kestu_roomdesc& room, Coll c);
// The most a room holds: 512, 1024, 16, 16, 64, 32, 1; 1 beyond.
int collMax(Coll c);
// Whether the reference names an element the room holds.
bool refValid(const kestu_roomdesc& room, Ref r);

// ---- Palette ----
// sub: the static or dynamic shape, the mechanism or zone kind, the door side;
// 0 for the rope and the spawn point. variant: the preset of the kind (see elemCreate).
struct KindDef {
  Coll coll;
  int32_t sub;
  const char* name;
  const char* group;  // palette heading
  const char* help;   // tooltip
  int32_t variant;
};

// The 31 placeable kinds in palette order; built on first use, kept for the program's life.
const std::vector<KindDef>& kindDefs();

// ---- Geometry ----
struct AABB {
  float minX, minY, maxX, maxY;
};

// The element's box; all zeros for a collection outside 0..6.
AABB elemBounds(const kestu_roomdesc& room, Ref r);
// The box around every element of refs, which holds at least one.
AABB elemUnionBounds(const kestu_roomdesc& room, const std::vector<Ref>& refs);
// Whether (x, y) picks the element with tolerance tol metres (the canvas passes 4 pixels).
bool elemHit(const kestu_roomdesc& room, Ref r, float x, float y, float tol);
// The element's reference point ("pos", a segment's "from", a rope's anchor, the
// spawn point); (0, 0) for a collection outside 0..6.
void elemOrigin(const kestu_roomdesc& room, Ref r, float& x, float& y);

// ---- Changes ----
// Moves every point of the element, its waypoints and a gate's or counterweight's second point too.
void elemTranslate(kestu_roomdesc& room, Ref r, float dx, float dy);
// Mirrors the element about the line x = axisX: side doors swap walls, a
// trapdoor keeps its flap to the right of its hinge, one-way directions stay.
void elemMirrorX(kestu_roomdesc& room, Ref r, float axisX);

// ---- Labels ----
// One line (at most 191 bytes) naming the element for lists and the inspector.
std::string elemLabel(const kestu_roomdesc& room, Ref r);
