// Placing, deleting and duplicating elements, and the ids they get.
#include "editor/edit/element_edit.h"

#include <algorithm>
#include <cmath>

#include "editor/edit/element_slots.h"
#include "editor/model/element_shape.h"

namespace {

// Placed elements are at least this large, so a click places something visible.
constexpr float kMinPlaceHalf = 0.25f;
constexpr float kDefaultFriction = 0.6f;
constexpr float kIceFriction = 0.05f;
constexpr float kRubberRestitution = 0.9f;
constexpr char kNewDoorTarget[] = "hall";

// Values of KindDef::variant. A variant not matched below keeps the fields zeroed by appendZeroed.
enum StaticVariant { kPlainWall = 0, kClimbable = 1, kIce = 2, kRubber = 3, kOneWayLedge = 4 };
enum DynamicVariant { kPlainObject = 0, kRubberBall = 1, kBalloon = 2 };

// hw and hh are the half extents as passed; w and h are the same floored at kMinPlaceHalf. A
// circle stores its radius, the larger of w and h, in half.x. A segment stores its two endpoints
// in pos and half: x = 2, y = 1, hw = 3, hh = -1 gives (-1, 2) and (5, 0).
void createStatic(kestu_static_desc& s, const KindDef& kind, float x, float y, float hw, float hh, float w, float h) {
  s.shape = static_cast<uint8_t>(kind.sub);
  if (kind.sub == KESTU_SHAPE_CIRCLE) {
    s.pos = kpVec2{x, y};
    s.half = kpVec2{std::max(w, h), 0.0f};
  } else if (kind.sub == KESTU_SHAPE_SEGMENT) {
    // Signed: the place tool passes the press and release points this way.
    s.pos = kpVec2{x - hw, y - hh};
    s.half = kpVec2{x + hw, y + hh};
  } else {
    s.pos = kpVec2{x, y};
    s.half = kpVec2{w, h};
  }
  s.friction = kind.variant == kIce ? kIceFriction : kDefaultFriction;
  if (kind.variant == kRubber) s.restitution = kRubberRestitution;
  if (kind.variant == kClimbable) s.climbable = 1;
  if (kind.variant == kOneWayLedge) s.one_way = KESTU_ONEWAY_UP;
}

void createDynamic(kestu_dynamic_desc& d, const KindDef& kind, float x, float y, float w, float h) {
  d.shape = static_cast<uint8_t>(kind.sub);
  d.pos = kpVec2{x, y};
  // Circles follow the same rule as statics: radius max(w, h) in half.x and 0 in half.y.
  d.half = kind.sub == KESTU_SHAPE_CIRCLE ? kpVec2{std::max(w, h), 0.0f} : kpVec2{w, h};
  d.angle = 0.0f;
  d.density = 1.0f;
  d.friction = 0.5f;
  d.restitution = 0.0f;
  d.gravity_scale = 1.0f;
  if (kind.variant == kRubberBall) d.restitution = kRubberRestitution;
  if (kind.variant == kBalloon) {
    d.density = 0.3f;
    d.gravity_scale = -0.2f;
  }
}

void createDoor(kestu_door_desc& d, const KindDef& kind, uint32_t id, float x, float y, float w, float h) {
  d.id = id;
  d.pos = kpVec2{x, y};
  d.half = kpVec2{w, h};
  // Every new door leads to the room named by kNewDoorTarget; its side comes from kind.sub.
  kestu_text_set(d.to, KESTU_ROOM_NAME_SIZE, kNewDoorTarget);
  d.door = 1;
  d.side = static_cast<uint8_t>(kind.sub);
}

// The reader's ranges: a length up to 200 m and at most 64 segments.
constexpr float kMaxRopeLength = 200.0f;
constexpr int32_t kMaxRopeSegments = 64;

void createRope(kestu_rope_desc& p, float x, float y, float h) {
  p.pos = kpVec2{x, y + h};  // hangs from the top of the dragged box
  // Example: h = 0.25 gives length max(0.5, 2) = 2 and 4 segments; h = 3 gives 6 and 12; h = 150
  // gives 300, clamped to 200, and 400 segments, clamped to 64.
  p.length = std::clamp(2.0f * h, 2.0f, kMaxRopeLength);
  p.segments = std::clamp(static_cast<int32_t>(std::lround(p.length * 2.0f)), int32_t{2}, kMaxRopeSegments);
}

void createZone(kestu_zone_desc& z, const KindDef& kind, float x, float y, float w, float h) {
  z.kind = static_cast<uint8_t>(kind.sub);
  z.pos = kpVec2{x, y};
  z.half = kpVec2{w, h};
  z.density = 1.0f;
  z.drag = 2.0f;
  if (kind.sub == KESTU_ZONE_GRAVITY) z.gravity = kpVec2{0.0f, -2.0f};
  if (kind.sub == KESTU_ZONE_WIND) z.flow = kpVec2{0.0f, 9.0f};
}

// The next id and the first emitter are taken before the mechanism is
// appended, so a relay never lists itself among the mechanisms already there.
void createMech(kestu_mech_desc& m, int kind, uint32_t nextId, uint32_t emitter, float x, float y, float w, float h) {
  // Starts from the kind's defaults, then overrides per kind. Levers, plates, buttons and relays
  // get the next free id. Gates and counterweights take the first emitter as their trigger, 0 when
  // there is none. A relay's single input falls back to id 1 when no emitter exists.
  kestu_mech_desc_default(&m, kind);
  m.pos = kpVec2{x, y};
  m.half = kpVec2{w, h};
  switch (kind) {
    case KESTU_MECH_PLATFORM:
      m.path_count = 1;
      m.path_x[0] = x + 6.0f;
      m.path_y[0] = y;
      m.speed = 2.0f;
      m.wait = 60;
      break;
    case KESTU_MECH_MOTOR:
      m.speed = 1.0f;
      break;
    case KESTU_MECH_LEVER:
      // A lever is a thin bar at least 0.6 long. Example: w = 2 and h = 0.25 give half (0.6,
      // 0.12).
      m.half = kpVec2{std::max(std::min(w, h), 0.6f), 0.12f};
      m.id = nextId;
      break;
    case KESTU_MECH_PLATE:
      m.half = kpVec2{w, std::min(h, 0.15f)};
      m.id = nextId;
      break;
    case KESTU_MECH_GATE:
      m.to = kpVec2{x, y + 2.0f * h};
      m.speed = 3.0f;
      m.trigger = emitter;
      break;
    case KESTU_MECH_TRAPDOOR: {
      float t = std::min(h, 0.15f);
      m.pos = kpVec2{x - w, y};  // the hinge at the left end
      m.half = kpVec2{std::max(t + 0.1f, w), t};
      m.mass = 1.0f;
      break;
    }
    case KESTU_MECH_COUNTERWEIGHT:
      m.to = kpVec2{x + 4.0f * w + 2.0f, y};
      m.speed = 2.0f;
      m.travel = 4.0f;
      m.trigger = emitter;
      break;
    case KESTU_MECH_BOUNCER:
      m.speed = 12.0f;
      break;
    case KESTU_MECH_BELT:
      m.speed = 2.0f;
      break;
    case KESTU_MECH_BUTTON:
      m.half = kpVec2{std::min(w, 0.4f), std::min(h, 0.4f)};
      m.id = nextId;
      m.wait = 30;
      break;
    case KESTU_MECH_RELAY:
      m.half = kpVec2{0.0f, 0.0f};
      m.id = nextId;
      m.op = KESTU_RELAY_AND;
      m.input_count = 1;
      m.inputs[0] = emitter != 0 ? emitter : 1;
      break;
    case KESTU_MECH_DISPENSER:
      m.half = kpVec2{std::min(w, 0.4f), std::min(h, 0.4f)};
      break;
  }
  element_shape::keepReadableSize(m);
}

}  // namespace

// One more than the largest id present, 1 in a room with none; gaps are not reused, so ids 1 and 5
// give 6.
uint32_t nextDoorId(const kestu_roomdesc& room) {
  uint32_t top = 0;
  for (int i = 0; i < room.door_count; ++i) top = std::max(top, room.doors[i].id);
  return top + 1;
}

uint32_t nextMechId(const kestu_roomdesc& room) {
  uint32_t top = 0;
  for (int i = 0; i < room.mechanism_count; ++i) top = std::max(top, room.mechanisms[i].id);
  return top + 1;
}

// Index order decides: the first mechanism with a nonzero id whose kind emits. 0 means none.
uint32_t firstEmitter(const kestu_roomdesc& room) {
  for (int i = 0; i < room.mechanism_count; ++i) {
    const kestu_mech_desc& m = room.mechanisms[i];
    if (m.id != 0 && kestu_mech_kind_emits(m.kind)) return m.id;
  }
  return 0;
}

Ref elemCreate(kestu_roomdesc& room, const KindDef& kind, float x, float y, float hw, float hh) {
  // The spawn point is not in a collection: it only moves, returns kSpawnRef and never fails.
  if (kind.coll == kCollSpawn) {
    room.spawn = kpVec2{x, y};
    return kSpawnRef;
  }
  ElementSlots slots = slotsOf(room, kind.coll);
  // Index -1 reports a full or unknown collection, and the room is left unchanged.
  if (!slots.base || slots.full()) return Ref{kind.coll, -1};
  const float w = std::max(kMinPlaceHalf, hw), h = std::max(kMinPlaceHalf, hh);
  // Taken while the room holds only the existing elements, so the new slot is not counted.
  const uint32_t doorId = nextDoorId(room), mechId = nextMechId(room), emitter = firstEmitter(room);
  const int i = slots.appendZeroed();
  switch (kind.coll) {
    case kCollStatics:
      createStatic(room.statics[i], kind, x, y, hw, hh, w, h);
      break;
    case kCollDynamics:
      createDynamic(room.dynamics[i], kind, x, y, w, h);
      break;
    case kCollDoors:
      createDoor(room.doors[i], kind, doorId, x, y, w, h);
      break;
    case kCollRopes:
      createRope(room.ropes[i], x, y, h);
      break;
    case kCollMechanisms:
      createMech(room.mechanisms[i], kind.sub, mechId, emitter, x, y, w, h);
      break;
    case kCollZones:
      createZone(room.zones[i], kind, x, y, w, h);
      break;
    case kCollSpawn:
      break;
  }
  return Ref{kind.coll, i};
}

int elemDelete(kestu_roomdesc& room, Ref r) {
  ElementSlots slots = slotsOf(room, r.coll);
  // A negative or stale index returns 0, which deleteRefs counts as nothing removed.
  if (!slots.base || r.index < 0 || r.index >= *slots.count) return 0;
  // The slot past the new end keeps the last element's bytes.
  std::memmove(slots.at(r.index), slots.at(r.index + 1), static_cast<size_t>(*slots.count - r.index - 1) * slots.size);
  --*slots.count;
  return 1;
}

Ref elemDuplicate(kestu_roomdesc& room, Ref r, float dx, float dy) {
  ElementSlots slots = slotsOf(room, r.coll);
  if (!slots.base || slots.full() || r.index < 0 || r.index >= *slots.count) return Ref{r.coll, -1};
  // Ids are taken before the append, so the copy gets one more than the largest existing id.
  const uint32_t doorId = nextDoorId(room), mechId = nextMechId(room);
  Ref copy{r.coll, slots.appendCopy(slots.at(r.index))};
  if (r.coll == kCollDoors) room.doors[copy.index].id = doorId;
  // A mechanism with id 0 keeps 0. The copy's trigger and inputs are not changed here, so it still
  // listens to the same emitters.
  if (r.coll == kCollMechanisms && room.mechanisms[copy.index].id != 0) room.mechanisms[copy.index].id = mechId;
  elemTranslate(room, copy, dx, dy);
  return copy;
}
