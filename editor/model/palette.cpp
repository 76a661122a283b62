// The element collections and the palette of placeable kinds.
#include "editor/model/element.h"

// Each collection's name as text; a value outside the enumeration gets "?".
const char* collName(Coll c) {
  switch (c) {
    case kCollStatics:
      return "statics";
    case kCollDynamics:
      return "dynamics";
    case kCollDoors:
      return "doors";
    case kCollRopes:
      return "ropes";
    case kCollMechanisms:
      return "mechanisms";
    case kCollZones:
      return "zones";
    case kCollSpawn:
      return "spawn";
  }
  return "?";
}

// How many elements each collection can hold, from the room description's limits. The spawn point
// is a single element, and any unknown value also gets 1.
int collMax(Coll c) {
  switch (c) {
    case kCollStatics:
      return KESTU_MAX_STATICS;
    case kCollDynamics:
      return KESTU_MAX_DYNAMICS;
    case kCollDoors:
      return KESTU_MAX_DOORS;
    case kCollRopes:
      return KESTU_MAX_ROPES;
    case kCollMechanisms:
      return KESTU_MAX_MECHANISMS;
    case kCollZones:
      return KESTU_MAX_ZONES;
    case kCollSpawn:
      return 1;
  }
  return 1;
}

// Elements in use in a room: the stored count of each array, with the spawn point always counted
// as one element; an unknown collection holds none.
int collCount(const kestu_roomdesc& room, Coll c) {
  switch (c) {
    case kCollStatics:
      return room.static_count;
    case kCollDynamics:
      return room.dynamic_count;
    case kCollDoors:
      return room.door_count;
    case kCollRopes:
      return room.rope_count;
    case kCollMechanisms:
      return room.mechanism_count;
    case kCollZones:
      return room.zone_count;
    case kCollSpawn:
      return 1;
  }
  return 0;
}

// A reference is usable when its index is non-negative and below both the room's count and the
// collection's capacity, so a stored count above the capacity does not let an index past the
// arrays pass. The spawn point accepts only index 0, and an unknown collection accepts none.
bool refValid(const kestu_roomdesc& room, Ref r) {
  return r.index >= 0 && r.index < collCount(room, r.coll) && r.index < collMax(r.coll);
}

// Built once on the first call; the returned reference stays valid until the program ends.
const std::vector<KindDef>& kindDefs() {
  // Each entry gives the collection, the kind within it (a shape for statics and dynamics, a
  // mechanism, zone or door kind, or 0 for ropes and spawn), the name, the palette group, the
  // description, and a number separating entries of the same collection and kind. The five box
  // statics take 0 to 4, the balls take 0 and 1, and the crate and balloon take 0 and 2. Entries
  // of one group stand together.
  static const std::vector<KindDef> defs = {
      {kCollStatics, KESTU_SHAPE_BOX, "wall", "Surfaces", "a fixed box: floors, walls, ledges (friction 0.6)", 0},
      {kCollStatics, KESTU_SHAPE_BOX, "climbable wall", "Surfaces", "a fixed box players hold on to and climb (D36)",
       1},
      {kCollStatics, KESTU_SHAPE_BOX, "ice", "Surfaces", "a fixed box with friction 0.05: the footing slips (D38)", 2},
      {kCollStatics, KESTU_SHAPE_BOX, "rubber", "Surfaces", "a fixed box with restitution 0.9: what lands bounces", 3},
      {kCollStatics, KESTU_SHAPE_BOX, "one-way ledge", "Surfaces",
       "a fixed box to jump through from beneath and stand on (D43); its direction can be turned", 4},
      {kCollStatics, KESTU_SHAPE_CIRCLE, "boulder", "Surfaces", "a fixed circle", 0},
      {kCollStatics, KESTU_SHAPE_SEGMENT, "segment", "Surfaces",
       "a thin fixed line: ramps, uneven floors (drag from one end to the other)", 0},
      {kCollDynamics, KESTU_SHAPE_BOX, "crate", "Objects", "a loose box, density 1", 0},
      {kCollDynamics, KESTU_SHAPE_CIRCLE, "ball", "Objects", "a loose circle", 0},
      {kCollDynamics, KESTU_SHAPE_CIRCLE, "rubber ball", "Objects", "a loose circle with restitution 0.9", 1},
      {kCollDynamics, KESTU_SHAPE_BOX, "balloon", "Objects", "a loose box with gravity scale -0.2: it rises", 2},
      {kCollRopes, 0, "rope", "Ropes", "hangs from the point placed; drag down to set its length (D25)", 0},
      {kCollMechanisms, KESTU_MECH_PLATFORM, "platform", "Mechanisms",
       "moves along its waypoints; drag the waypoint handles (D31)", 0},
      {kCollMechanisms, KESTU_MECH_MOTOR, "motor", "Mechanisms", "turns on an axle at its centre", 0},
      {kCollMechanisms, KESTU_MECH_LEVER, "lever", "Mechanisms", "emits its signal when pulled with ACTION (D32)", 0},
      {kCollMechanisms, KESTU_MECH_PLATE, "plate", "Mechanisms", "emits while a mass stands on it", 0},
      {kCollMechanisms, KESTU_MECH_BUTTON, "button", "Mechanisms", "emits while ACTION is held on it (D37)", 0},
      {kCollMechanisms, KESTU_MECH_RELAY, "relay", "Mechanisms",
       "no body: an operation over the signals it reads (D37)", 0},
      {kCollMechanisms, KESTU_MECH_GATE, "gate", "Mechanisms", "slides to its open position while its trigger is on",
       0},
      {kCollMechanisms, KESTU_MECH_TRAPDOOR, "trapdoor", "Mechanisms",
       "a hinged flap that opens under a mass or a trigger; drag its far end", 0},
      {kCollMechanisms, KESTU_MECH_COUNTERWEIGHT, "counterweight", "Mechanisms",
       "two coupled platforms: one sinks as the other rises", 0},
      {kCollMechanisms, KESTU_MECH_BOUNCER, "trampoline", "Mechanisms", "a pad that launches what lands on it (D33)",
       0},
      {kCollMechanisms, KESTU_MECH_BELT, "belt", "Mechanisms", "a surface that moves what stands on it", 0},
      {kCollMechanisms, KESTU_MECH_DISPENSER, "dispenser", "Mechanisms", "no body: drops objects at its point (D37)",
       0},
      {kCollZones, KESTU_ZONE_GRAVITY, "gravity zone", "Zones", "its own gravity inside (D34)", 0},
      {kCollZones, KESTU_ZONE_WATER, "water", "Zones", "buoyancy and drag; the surface is the top edge", 0},
      {kCollZones, KESTU_ZONE_WIND, "wind", "Zones", "pushes bodies toward its flow (D38)", 0},
      {kCollDoors, KESTU_DOOR_BACK, "door", "Doors", "in the back wall: the area a player stands in and presses ACTION",
       0},
      {kCollDoors, KESTU_DOOR_LEFT, "doorway left", "Doors",
       "in the left wall (D39): place it against the wall's inner face", 0},
      {kCollDoors, KESTU_DOOR_RIGHT, "doorway right", "Doors", "in the right wall (D39)", 0},
      {kCollSpawn, 0, "spawn point", "Spawn", "where players appear who come through no door", 0},
  };
  return defs;
}
