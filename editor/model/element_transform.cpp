// Moving and mirroring elements in place.
#include "editor/model/element.h"
#include "editor/model/element_shape.h"

using namespace element_shape;

namespace {

void move(kpVec2& p, float dx, float dy) {
  p.x += dx;
  p.y += dy;
}

// Reflects x across the vertical line x = axisX. For example, axis 5 sends 3 to 7.
float mirror(float x, float axisX) { return 2.0f * axisX - x; }

}  // namespace

void elemTranslate(kestu_roomdesc& room, Ref r, float dx, float dy) {
  switch (r.coll) {
    case kCollStatics: {
      kestu_static_desc& s = room.statics[r.index];
      move(s.pos, dx, dy);
      // Only a segment's half is a point (its second endpoint). For boxes and circles it is a size
      // and must not move.
      if (staticSegment(s)) move(s.half, dx, dy);
      break;
    }
    case kCollDynamics:
      move(room.dynamics[r.index].pos, dx, dy);
      break;
    case kCollDoors:
      move(room.doors[r.index].pos, dx, dy);
      break;
    case kCollRopes:
      move(room.ropes[r.index].pos, dx, dy);
      break;
    case kCollMechanisms: {
      kestu_mech_desc& m = room.mechanisms[r.index];
      move(m.pos, dx, dy);
      // The to point moves only for gates and counterweights. Only waypoints within pathCount
      // move, so a bad path_count cannot run past the arrays.
      if (mechHasTarget(m)) move(m.to, dx, dy);
      for (int i = 0; i < pathCount(m); ++i) {
        m.path_x[i] += dx;
        m.path_y[i] += dy;
      }
      break;
    }
    case kCollZones:
      move(room.zones[r.index].pos, dx, dy);
      break;
    case kCollSpawn:
      move(room.spawn, dx, dy);
      break;
  }
}

void elemMirrorX(kestu_roomdesc& room, Ref r, float axisX) {
  switch (r.coll) {
    case kCollStatics: {
      kestu_static_desc& s = room.statics[r.index];
      s.pos.x = mirror(s.pos.x, axisX);
      if (staticSegment(s)) s.half.x = mirror(s.half.x, axisX);
      // A reflection reverses the sense of rotation, so a box's angle is negated to keep its tilt
      // mirrored.
      if (staticBox(s)) s.angle = -s.angle;
      break;
    }
    case kCollDynamics: {
      kestu_dynamic_desc& d = room.dynamics[r.index];
      d.pos.x = mirror(d.pos.x, axisX);
      d.angle = -d.angle;
      break;
    }
    case kCollDoors: {
      kestu_door_desc& d = room.doors[r.index];
      d.pos.x = mirror(d.pos.x, axisX);
      // Sides other than left and right are kept as they are.
      if (d.side == KESTU_DOOR_LEFT) {
        d.side = KESTU_DOOR_RIGHT;
      } else if (d.side == KESTU_DOOR_RIGHT) {
        d.side = KESTU_DOOR_LEFT;
      }
      break;
    }
    case kCollRopes:
      room.ropes[r.index].pos.x = mirror(room.ropes[r.index].pos.x, axisX);
      break;
    case kCollMechanisms: {
      kestu_mech_desc& m = room.mechanisms[r.index];
      // For example, hinge x 1 and half width 2 about axis 0: the far end at 5 mirrors to -5, and
      // the new flap spans -5..-1, the mirror image of 1..5.
      if (m.kind == KESTU_MECH_TRAPDOOR) {
        // The hinge goes to the mirrored far end, so the flap still extends to the right.
        m.pos.x = mirror(m.pos.x + 2.0f * m.half.x, axisX);
      } else {
        m.pos.x = mirror(m.pos.x, axisX);
        if (mechHasTarget(m)) m.to.x = mirror(m.to.x, axisX);
      }
      for (int i = 0; i < pathCount(m); ++i) m.path_x[i] = mirror(m.path_x[i], axisX);
      if (mechTurned(m)) m.angle = -m.angle;
      // A belt's speed is negated so it carries things in the mirrored direction.
      if (m.kind == KESTU_MECH_BELT) m.speed = -m.speed;
      break;
    }
    case kCollZones: {
      kestu_zone_desc& z = room.zones[r.index];
      z.pos.x = mirror(z.pos.x, axisX);
      // Only the x components of the zone's gravity and flow flip; their vertical parts stay.
      z.gravity.x = -z.gravity.x;
      z.flow.x = -z.flow.x;
      break;
    }
    case kCollSpawn:
      room.spawn.x = mirror(room.spawn.x, axisX);
      break;
  }
}
