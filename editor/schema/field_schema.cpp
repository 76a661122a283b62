/*
 * Builds a table of editable fields once and answers questions about it. Each row ties a section
 * (SColl) to a byte offset within that section's record type, plus a widget kind, kind mask,
 * condition, range, step and help text. fieldRecord supplies the record a row's offset applies to
 * for a section and element. fieldApplies decides from the element's shape, kind, emit flag and
 * relay operation whether a row is shown. The wait helpers convert between ticks and seconds at 60
 * ticks per second.
 */
#include "editor/schema/field_schema.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

// The shift is only defined for k from 0 to 31; fieldApplies reduces a kind modulo 32 before
// calling it.
constexpr uint32_t bit(int k) { return 1u << k; }

// A row's kinds value is an OR of these bits and limits the row to those mechanism kinds; 0 means
// every kind.
constexpr uint32_t kPlatform = bit(KESTU_MECH_PLATFORM), kMotor = bit(KESTU_MECH_MOTOR), kLever = bit(KESTU_MECH_LEVER),
                   kPlate = bit(KESTU_MECH_PLATE), kGate = bit(KESTU_MECH_GATE), kTrapdoor = bit(KESTU_MECH_TRAPDOOR),
                   kCounterweight = bit(KESTU_MECH_COUNTERWEIGHT), kBouncer = bit(KESTU_MECH_BOUNCER),
                   kBelt = bit(KESTU_MECH_BELT), kButton = bit(KESTU_MECH_BUTTON), kRelay = bit(KESTU_MECH_RELAY),
                   kDispenser = bit(KESTU_MECH_DISPENSER);
// Zone kinds use the same mask field, so the same bit can mean a mechanism kind or a zone kind. It
// is always tested against the kind of the element the row is asked about.
constexpr uint32_t kGravityZone = bit(KESTU_ZONE_GRAVITY), kWater = bit(KESTU_ZONE_WATER), kWind = bit(KESTU_ZONE_WIND);

// The byte offset of member m inside T. It is only meaningful when added to a pointer to a T,
// which fieldRecord must return for the row's section.
#define AT(T, m) static_cast<uint32_t>(offsetof(T, m))

using S = kestu_static_desc;
using D = kestu_dynamic_desc;
using Door = kestu_door_desc;
using Rope = kestu_rope_desc;
using M = kestu_mech_desc;
using Z = kestu_zone_desc;
using R = kestu_roomdesc;
using P = kestu_player_tuning;
using Rules = kestu_rules;

std::vector<Field> buildRows() {
  std::vector<Field> rows;
  // The lambda captures sc by reference, so each row takes whatever section was assigned last;
  // every block below sets sc before its rows.
  SColl sc = kSStatics;
  // One row; a blank range is 0, 0, 0.
  auto row = [&](const char* key, const char* label, int widget, uint32_t member, uint32_t member2, uint32_t kinds,
                 int cond, float lo, float hi, float step, const char* help) {
    // Field is filled positionally, so the lambda's argument order must match Field's member
    // order.
    rows.push_back(Field{sc, key, label, widget, member, member2, kinds, cond, lo, hi, step, help});
  };

  sc = kSStatics;
  row("shape", "shape", kWidgetShape, AT(S, shape), 0, 0, kCondAlways, 0, 0, 0, "box, circle or segment");
  // Statics store three shapes in the same members: half.x is a circle's radius, and pos and half
  // are a segment's two points. The conditions on these rows let only one reading show at a time.
  row("pos", "position", kWidgetVec2, AT(S, pos.x), AT(S, pos.y), 0, kCondNotSegment, -1000, 1000, 0.05f,
      "the centre, metres");
  row("half", "half extents", kWidgetVec2, AT(S, half.x), AT(S, half.y), 0, kCondBox, 0.05f, 500, 0.05f,
      "half width and half height");
  row("radius", "radius", kWidgetFloat, AT(S, half.x), 0, 0, kCondCircle, 0.05f, 500, 0.05f, "");
  row("from", "from", kWidgetVec2, AT(S, pos.x), AT(S, pos.y), 0, kCondSegment, -1000, 1000, 0.05f, "the first point");
  row("to", "to", kWidgetVec2, AT(S, half.x), AT(S, half.y), 0, kCondSegment, -1000, 1000, 0.05f, "the second point");
  row("angle", "angle", kWidgetAngle, AT(S, angle), 0, 0, kCondBox, -180, 180, 1, "degrees, counter-clockwise");
  row("friction", "friction", kWidgetFloat, AT(S, friction), 0, 0, kCondAlways, 0, 10, 0.01f,
      "0.6 is a floor; below 0.3 is ice (D38)");
  row("restitution", "restitution", kWidgetFloat, AT(S, restitution), 0, 0, kCondAlways, 0, 1, 0.01f,
      "0 lands dead, 1 bounces fully");
  row("climbable", "climbable", kWidgetBool, AT(S, climbable), 0, 0, kCondAlways, 0, 0, 0,
      "players hold on to its faces (D36)");
  row("one_way", "one way", kWidgetOneWay, AT(S, one_way), 0, 0, kCondAlways, 0, 0, 0,
      "bodies pass it this way and rest on its far side: up is a ledge to jump through from beneath (D43)");
  row("ropes_pass", "ropes pass", kWidgetBool, AT(S, ropes_pass), 0, 0, kCondAlways, 0, 0, 0,
      "ropes swing through it instead of colliding (D42)");
  // For text widgets the second member slot carries the buffer size, not a second offset.
  row("note", "note", kWidgetText, AT(S, note), KESTU_NOTE_SIZE, 0, kCondAlways, 0, 0, 0, "for the author");

  sc = kSDynamics;
  row("shape", "shape", kWidgetShape, AT(D, shape), 0, 0, kCondAlways, 0, 0, 0, "box or circle");
  row("pos", "position", kWidgetVec2, AT(D, pos.x), AT(D, pos.y), 0, kCondAlways, -1000, 1000, 0.05f,
      "where it starts");
  row("half", "half extents", kWidgetVec2, AT(D, half.x), AT(D, half.y), 0, kCondBox, 0.05f, 50, 0.05f, "");
  row("radius", "radius", kWidgetFloat, AT(D, half.x), 0, 0, kCondCircle, 0.05f, 50, 0.05f, "");
  row("angle", "angle", kWidgetAngle, AT(D, angle), 0, 0, kCondBox, -180, 180, 1, "degrees");
  row("density", "density", kWidgetFloat, AT(D, density), 0, 0, kCondAlways, 0.01f, 100, 0.05f,
      "kg per square metre; 1 is a crate");
  row("friction", "friction", kWidgetFloat, AT(D, friction), 0, 0, kCondAlways, 0, 10, 0.01f, "");
  row("restitution", "restitution", kWidgetFloat, AT(D, restitution), 0, 0, kCondAlways, 0, 1, 0.01f, "");
  row("gravity_scale", "gravity scale", kWidgetFloat, AT(D, gravity_scale), 0, 0, kCondAlways, -10, 10, 0.05f,
      "1 falls, 0 floats, negative rises (D38)");

  sc = kSDoors;
  row("id", "id", kWidgetId, AT(Door, id), 0, 0, kCondAlways, 0, 4e9f, 1, "what other rooms' doors name");
  row("pos", "position", kWidgetVec2, AT(Door, pos.x), AT(Door, pos.y), 0, kCondAlways, -1000, 1000, 0.05f,
      "the centre of the area; a player arriving appears here");
  row("half", "half extents", kWidgetVec2, AT(Door, half.x), AT(Door, half.y), 0, kCondAlways, 0.1f, 50, 0.05f,
      "the area a player must stand in");
  // The same pattern applies here: the room name's buffer size travels in the second slot.
  row("to", "to room", kWidgetRoom, AT(Door, to), KESTU_ROOM_NAME_SIZE, 0, kCondAlways, 0, 0, 0, "the destination");
  row("door", "to door", kWidgetDoor, AT(Door, door), 0, 0, kCondAlways, 0, 0, 0,
      "the door there the player appears at");
  row("side", "wall", kWidgetWall, AT(Door, side), 0, 0, kCondAlways, 0, 0, 0, "back, or a side wall (D39)");
  row("note", "note", kWidgetText, AT(Door, note), KESTU_NOTE_SIZE, 0, kCondAlways, 0, 0, 0, "");

  sc = kSRopes;
  row("pos", "anchor", kWidgetVec2, AT(Rope, pos.x), AT(Rope, pos.y), 0, kCondAlways, -1000, 1000, 0.05f,
      "where it hangs from");
  row("length", "length", kWidgetFloat, AT(Rope, length), 0, 0, kCondAlways, 0.6f, 200, 0.1f, "metres");
  row("segments", "segments", kWidgetInt, AT(Rope, segments), 0, 0, kCondAlways, 2, 64, 1,
      "one per half metre unless set");
  row("note", "note", kWidgetText, AT(Rope, note), KESTU_NOTE_SIZE, 0, kCondAlways, 0, 0, 0, "");

  sc = kSMechanisms;
  // The kind row carries the shape's offset as its second member, so one row reaches both values.
  row("kind", "kind", kWidgetKind, AT(M, kind), AT(M, shape), 0, kCondAlways, 0, 0, 0, "");
  // kCondEmits here and kCondNoEmit on the trigger row are exact opposites, so each mechanism
  // shows either an id or a trigger, never both.
  row("id", "id (signal)", kWidgetId, AT(M, id), 0, 0, kCondEmits, 1, 4e9f, 1, "the signal this emits");
  row("pos", "position", kWidgetVec2, AT(M, pos.x), AT(M, pos.y), 0, kCondAlways, -1000, 1000, 0.05f,
      "a lever's pivot, a trapdoor's hinge end, a dispenser's drop point");
  row("half", "half extents", kWidgetVec2, AT(M, half.x), AT(M, half.y), 0, kCondBox, 0.05f, 100, 0.05f, "");
  // Both tests must pass: the mask limits this row to motors and dispensers, and the condition to
  // circles.
  row("radius", "radius", kWidgetFloat, AT(M, half.x), 0, kMotor | kDispenser, kCondCircle, 0.05f, 10, 0.05f, "");
  // Two offsets, one for the x array and one for the y array of the path.
  row("path", "waypoints", kWidgetWaypoints, AT(M, path_x), AT(M, path_y), kPlatform, kCondAlways, 0, 0, 0,
      "after the start; drag them on the canvas");
  row("speed", "speed", kWidgetFloat, AT(M, speed), 0,
      kPlatform | kMotor | kLever | kGate | kTrapdoor | kCounterweight | kBouncer | kBelt, kCondAlways, -50, 50, 0.1f,
      "m/s; motors, levers and trapdoors in rad/s; a belt's sign is its direction");
  row("wait", "wait", kWidgetWait, AT(M, wait), 0,
      kPlatform | kLever | kPlate | kTrapdoor | kButton | kRelay | kDispenser, kCondAlways, 0, 1000, 0.05f,
      "seconds (see the kind's rule)");
  row("loop", "loop", kWidgetBool, AT(M, loop), 0, kPlatform, kCondAlways, 0, 0, 0,
      "the path closes back to the start");
  row("step", "step", kWidgetBool, AT(M, step), 0, kPlatform, kCondAlways, 0, 0, 0,
      "one waypoint per rising edge of the trigger (D37)");
  row("trigger", "trigger", kWidgetSignal, AT(M, trigger), 0, 0, kCondNoEmit, 0, 0, 0,
      "acts while this signal is on; none means always");
  row("torque", "torque", kWidgetFloat, AT(M, torque), 0, kMotor | kLever | kTrapdoor, kCondAlways, 0.1f, 100000, 1,
      "the motor's limit");
  row("angle", "angle", kWidgetAngle, AT(M, angle), 0, kLever | kTrapdoor | kBouncer | kBelt | kButton, kCondAlways,
      -180, 180, 1, "lever: half swing; trapdoor: how far down; else the body's turn");
  row("mass", "mass", kWidgetFloat, AT(M, mass), 0, kPlate | kTrapdoor, kCondAlways, 0, 1000, 0.05f,
      "kg that press a plate or open a trapdoor");
  // The gate's "open position" and the counterweight's "other platform" below share the member to.
  // Since a mechanism has one kind, at most one of the two rows shows.
  row("to", "open position", kWidgetVec2, AT(M, to.x), AT(M, to.y), kGate, kCondAlways, -1000, 1000, 0.05f,
      "where the gate stands open");
  row("other", "other platform", kWidgetVec2, AT(M, to.x), AT(M, to.y), kCounterweight, kCondAlways, -1000, 1000, 0.05f,
      "the second platform's rest position");
  row("travel", "travel", kWidgetFloat, AT(M, travel), 0, kCounterweight, kCondAlways, -100, 100, 0.1f,
      "how far the first sinks and the second rises");
  row("density", "density", kWidgetFloat, AT(M, density), 0, kMotor | kLever | kTrapdoor | kDispenser, kCondAlways,
      0.01f, 100, 0.05f, "");
  row("friction", "friction", kWidgetFloat, AT(M, friction), 0,
      kPlatform | kMotor | kLever | kPlate | kGate | kTrapdoor | kCounterweight | kBouncer | kBelt | kButton |
          kDispenser,
      kCondAlways, 0, 10, 0.01f, "");
  row("one_way", "one way", kWidgetOneWay, AT(M, one_way), 0, kPlatform, kCondAlways, 0, 0, 0,
      "bodies pass the platform this way and rest on its far side (D43)");
  row("ropes_pass", "ropes pass", kWidgetBool, AT(M, ropes_pass), 0,
      kPlatform | kMotor | kLever | kPlate | kGate | kTrapdoor | kCounterweight | kBouncer | kBelt | kButton,
      kCondAlways, 0, 0, 0, "ropes swing through the body instead of colliding (D42)");
  row("gravity_scale", "gravity scale", kWidgetFloat, AT(M, gravity_scale), 0, kDispenser, kCondAlways, -10, 10, 0.05f,
      "of the objects it drops");
  row("op", "operation", kWidgetRelayOp, AT(M, op), 0, kRelay, kCondAlways, 0, 0, 0,
      "and, or, not, toggle, timer, hold, sequence, counter");
  // The second slot holds input_count's offset, which goes with the inputs array.
  row("inputs", "inputs", kWidgetInputs, AT(M, inputs), AT(M, input_count), kRelay, kCondAlways, 0, 0, 0,
      "the signals it reads, in order");
  // The mask admits relays and dispensers, and kCondCountable then hides the row on relays whose
  // op is not counter. A dispenser shows it; an "and" relay does not.
  row("count", "count", kWidgetInt, AT(M, count), 0, kRelay | kDispenser, kCondCountable, 1, 255, 1,
      "dispenser: objects alive at once; counter relay: edges until on");
  row("note", "note", kWidgetText, AT(M, note), KESTU_NOTE_SIZE, 0, kCondAlways, 0, 0, 0, "");

  sc = kSZones;
  // Zones have no shape, so only kind-masked rows vary between zones.
  row("kind", "kind", kWidgetKind, AT(Z, kind), 0, 0, kCondAlways, 0, 0, 0, "");
  row("pos", "position", kWidgetVec2, AT(Z, pos.x), AT(Z, pos.y), 0, kCondAlways, -1000, 1000, 0.05f, "");
  row("half", "half extents", kWidgetVec2, AT(Z, half.x), AT(Z, half.y), 0, kCondAlways, 0.1f, 500, 0.05f, "");
  row("gravity", "gravity", kWidgetVec2, AT(Z, gravity.x), AT(Z, gravity.y), kGravityZone, kCondAlways, -99, 99, 0.1f,
      "the gravity vector inside");
  row("density", "density", kWidgetFloat, AT(Z, density), 0, kWater, kCondAlways, 0.01f, 100, 0.05f,
      "water: 1 floats a crate of density under 1");
  row("drag", "drag", kWidgetFloat, AT(Z, drag), 0, kWater | kWind, kCondAlways, 0, 59, 0.1f, "per second");
  row("flow", "flow", kWidgetVec2, AT(Z, flow.x), AT(Z, flow.y), kWater | kWind, kCondAlways, -99, 99, 0.1f,
      "the velocity the drag pulls toward");
  row("note", "note", kWidgetText, AT(Z, note), KESTU_NOTE_SIZE, 0, kCondAlways, 0, 0, 0, "");

  // fieldRecord returns the roomdesc itself for kSRoom and kSLimits, so these offsets are taken
  // within R.
  sc = kSRoom;
  row("name", "name", kWidgetText, AT(R, name), KESTU_ROOM_NAME_SIZE, 0, kCondAlways, 0, 0, 0,
      "15 characters at most; doors in other rooms name it");
  row("notes", "notes", kWidgetText, AT(R, notes), KESTU_NOTES_SIZE, 0, kCondAlways, 0, 0, 0, "free text");
  row("gravity", "gravity", kWidgetFloat, AT(R, gravity), 0, 0, kCondAlways, -100, 100, 0.1f,
      "m/s^2, negative is down");
  row("spawn", "spawn point", kWidgetVec2, AT(R, spawn.x), AT(R, spawn.y), 0, kCondAlways, -1000, 1000, 0.05f, "");
  row("bounds", "bounds", kWidgetBounds, AT(R, bounds), 0, 0, kCondAlways, -5000, 5000, 0.5f,
      "x1 y1 x2 y2: objects outside are removed, players respawn");

  sc = kSLimits;
  row("players", "players", kWidgetInt, AT(R, players), 0, 0, kCondAlways, 0, 128, 1, "at once in this room");
  row("bodies", "bodies", kWidgetInt, AT(R, bodies), 0, 0, kCondAlways, 0, 2000, 1,
      "awake objects before the oldest go");

  // These offsets are within kestu_player_tuning, which fieldRecord reaches as room.tuning.
  sc = kSPlayer;
  row("radius", "radius", kWidgetFloat, AT(P, radius), 0, 0, kCondAlways, 0.1f, 2, 0.01f, "the capsule");
  row("half", "half", kWidgetFloat, AT(P, half), 0, 0, kCondAlways, 0.1f, 2, 0.01f,
      "half the distance between the capsule's centres");
  row("density", "density", kWidgetFloat, AT(P, density), 0, 0, kCondAlways, 0.1f, 20, 0.05f, "");
  row("run_speed", "run speed", kWidgetFloat, AT(P, run_speed), 0, 0, kCondAlways, 0.5f, 30, 0.1f, "m/s on the ground");
  row("air_speed", "air speed", kWidgetFloat, AT(P, air_speed), 0, 0, kCondAlways, 0.5f, 30, 0.1f,
      "m/s steering in the air");
  row("ground_accel", "ground accel", kWidgetFloat, AT(P, ground_accel), 0, 0, kCondAlways, 1, 500, 1, "m/s^2");
  row("air_accel", "air accel", kWidgetFloat, AT(P, air_accel), 0, 0, kCondAlways, 1, 500, 1, "m/s^2");
  row("jump_height", "jump height", kWidgetFloat, AT(P, jump_height), 0, 0, kCondAlways, 0.1f, 30, 0.1f,
      "metres with nothing on the head");
  row("rope_climb", "rope climb", kWidgetFloat, AT(P, rope_climb), 0, 0, kCondAlways, 0, 20, 0.1f, "m/s");
  row("rope_swing", "rope swing", kWidgetFloat, AT(P, rope_swing), 0, 0, kCondAlways, 0, 200, 0.5f, "m/s^2 sideways");
  row("carry_mass", "carry mass", kWidgetFloat, AT(P, carry_mass), 0, 0, kCondAlways, 0, 100, 0.1f,
      "kg the hands lift (D35)");
  row("throw_speed", "throw speed", kWidgetFloat, AT(P, throw_speed), 0, 0, kCondAlways, 0, 50, 0.1f, "m/s");
  row("climb_speed", "climb speed", kWidgetFloat, AT(P, climb_speed), 0, 0, kCondAlways, 0, 20, 0.1f,
      "m/s on a wall (D36)");
  row("coyote_ticks", "coyote ticks", kWidgetInt, AT(P, coyote_ticks), 0, 0, kCondAlways, 0, 255, 1,
      "a jump still counts this long after leaving the ground");

  // These offsets are within kestu_rules, which fieldRecord reaches as room.rules.
  sc = kSRules;
  row("spawn_budget", "spawn budget", kWidgetInt, AT(Rules, spawn_budget), 0, 0, kCondAlways, 0, 1000, 1,
      "objects a player may have alive; 0 forbids spawning");
  row("spawn_cooldown", "spawn cooldown", kWidgetInt, AT(Rules, spawn_cooldown), 0, 0, kCondAlways, 0, 100000, 1,
      "ticks between a player's spawns");
  row("spawn_size", "spawn size", kWidgetFloat, AT(Rules, spawn_size), 0, 0, kCondAlways, 0.1f, 10, 0.05f,
      "the largest half extent of a spawned box");
  return rows;
}

#undef AT

// The shape and kind a row's condition looks at; for statics and dynamic
// objects the shape code stands in for the kind.
struct ElementForm {
  // For statics and dynamic objects, formOf copies the shape code into kind as well.
  int shape = 0;
  int kind = 0;
  bool emits = false;
  int op = 0;
};

// An invalid reference returns the default form: shape and kind 0, emits false, op 0. Masked rows
// and conditions are then judged against those zeros.
ElementForm formOf(const kestu_roomdesc& room, Ref r) {
  ElementForm f;
  if (!refValid(room, r)) return f;
  switch (r.coll) {
    case kCollStatics:
      f.shape = f.kind = room.statics[r.index].shape;
      break;
    case kCollDynamics:
      f.shape = f.kind = room.dynamics[r.index].shape;
      break;
    case kCollMechanisms: {
      const kestu_mech_desc& m = room.mechanisms[r.index];
      f.shape = m.shape;
      f.kind = m.kind;
      f.emits = kestu_mech_kind_emits(m.kind);
      f.op = m.op;
      break;
    }
    case kCollZones:
      // Zones leave shape at 0, so shape conditions see shape code 0 for them.
      f.kind = room.zones[r.index].kind;
      break;
    // Doors, ropes and any other collection keep the default form.
    default:
      break;
  }
  return f;
}

}  // namespace

// The table is a function-local static, built on the first call and shared by every later call.
const std::vector<Field>& schema() {
  static const std::vector<Field> rows = buildRows();
  return rows;
}

// Collections from statics to zones convert by value, which relies on Coll and SColl numbering
// those sections alike. Any other collection maps to kSZones.
SColl scollOf(Coll c) { return c >= kCollStatics && c <= kCollZones ? static_cast<SColl>(c) : kSZones; }

bool fieldApplies(const Field& f, const kestu_roomdesc& room, Ref r) {
  ElementForm e = formOf(room, r);
  // Rows with a mask of 0 skip this test. The modulo keeps the shift within 32 bits.
  if (f.kindMask != 0 && (f.kindMask & bit(e.kind % 32)) == 0) return false;
  const bool relay = e.kind == KESTU_MECH_RELAY;
  switch (f.cond) {
    case kCondBox:
      // A relay never shows box rows even when its shape is a box, so it gets no half extents or
      // angle.
      return e.shape == KESTU_SHAPE_BOX && !relay;
    case kCondCircle:
      return e.shape == KESTU_SHAPE_CIRCLE;
    case kCondSegment:
      return e.shape == KESTU_SHAPE_SEGMENT;
    case kCondNotSegment:
      return e.shape != KESTU_SHAPE_SEGMENT;
    case kCondEmits:
      return e.emits;
    case kCondNoEmit:
      return !e.emits;
    case kCondCountable:
      // Non-relays pass; the row's mask has already limited it to relays and dispensers.
      return !relay || e.op == KESTU_RELAY_COUNTER;
    case kCondNotRelay:
      return !relay;
  }
  // kCondAlways, and any condition not listed above, counts as applying.
  return true;
}

// Returns the base pointer a row's offset is added to, or nullptr when the element index is not
// valid.
void* fieldRecord(SColl s, kestu_roomdesc& room, Ref r) {
  switch (s) {
    case kSRoom:
    case kSLimits:
      return &room;
    case kSPlayer:
      return &room.tuning;
    case kSRules:
      return &room.rules;
    default:
      break;
  }
  // The collection is rebuilt from the section instead of taken from r.coll, so the index is
  // checked against the collection that is actually returned.
  Ref element{static_cast<Coll>(s), r.index};
  if (!refValid(room, element)) return nullptr;
  switch (s) {
    case kSStatics:
      return &room.statics[r.index];
    case kSDynamics:
      return &room.dynamics[r.index];
    case kSDoors:
      return &room.doors[r.index];
    case kSRopes:
      return &room.ropes[r.index];
    case kSMechanisms:
      return &room.mechanisms[r.index];
    case kSZones:
      return &room.zones[r.index];
    default:
      return nullptr;
  }
}

float angleToDegrees(float radians) { return radians * kDegreesPerRadian; }
float degreesToAngle(float degrees) { return degrees / kDegreesPerRadian; }
// At 60 ticks per second, 90 ticks is 1.5 s.
float waitSeconds(int32_t ticks) { return static_cast<float>(ticks) / 60.0f; }

int32_t waitTicks(float seconds) {
  // Adding 0.5 rounds positive values to the nearest tick: 1.5 s gives 90.5, which truncates to
  // 90. Negative values still truncate toward zero: -1 s gives -59.5, which becomes -59.
  float ticks = seconds * 60.0f + 0.5f;
  // Out-of-range conversion is undefined; the widget's range keeps values far inside.
  if (!(ticks > -2147483648.0f)) return ticks != ticks ? 0 : INT32_MIN;
  // 2147483648.0f is exactly 2^31, the first value past INT32_MAX, so anything from there up
  // clamps.
  if (ticks >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(ticks);
}

std::string waitText(int32_t ticks) {
  char buf[48];
  // Two decimals: 45 ticks prints "0.75 s".
  std::snprintf(buf, sizeof buf, "%.2f s", waitSeconds(ticks));
  return buf;
}
