/*
 * Places the drag handles of a selected room element and applies a drag of one of them back to the
 * element's description. elemHandles dispatches on the element's collection and shape to fill a
 * caller's array, and elemDragHandle uses the same dispatch to turn a handle id and a pointer
 * position into new positions, extents, angles, radii, waypoints or rope lengths. Boxes share
 * boxHandles and resizeCorner, which work in the box's own turned frame; circles, segments, ropes
 * and mechanisms have their own cases. The ids the first function writes are the ids the second
 * expects, so the two switches must change together.
 */
#include "editor/model/handles.h"

#include <algorithm>
#include <cmath>

#include "editor/model/element_shape.h"

using namespace element_shape;

namespace {

// The rotation handle points straight up at angle 0.
constexpr float kQuarterTurn = 1.5707964f;
// Kept a fixed distance on screen by multiplying by metres per pixel: at 0.05 m per pixel the
// handle sits 1.2 m beyond the top edge.
constexpr float kRotationHandlePixels = 24.0f;
// Smallest half extent or radius a drag leaves, in metres.
constexpr float kMinHalf = 0.05f;
constexpr float kMinAreaHalf = 0.25f;  // doors and zones
// Bounds a rope drag clamps its length to; the segment count, two per metre, is clamped to the
// bounds below.
constexpr float kMinRopeLength = 0.6f;
constexpr float kMaxRopeLength = 200.0f;
constexpr int kMinRopeSegments = 2;
constexpr int kMaxRopeSegments = 64;

// Appends handles while room remains.
struct HandleList {
  Handle* out;
  int max;
  // Counts the handles written; once it reaches max, further handles are dropped without notice.
  int n = 0;
  void add(int32_t id, int32_t type, float x, float y) {
    if (n < max) out[n++] = Handle{id, type, x, y};
  }
  // Gives boxHandles only the room left after the handles already written.
  void box(kpVec2 c, kpVec2 h, float angle, bool withRotation, float mpp) {
    if (n < max) n += boxHandles(c.x, c.y, h.x, h.y, angle, withRotation, mpp, out + n, max - n);
  }
};

// Cases that return handle their kinds fully; every kind not named in the switch, such as a motor,
// plate or dispenser, falls through to the shape test below: a radius handle for a circle, else an
// unturned box without a rotation handle.
void mechHandles(const kestu_mech_desc& m, float mpp, HandleList& list) {
  switch (m.kind) {
    case KESTU_MECH_PLATFORM:
      // A platform's box never turns; its waypoints follow with ids from 100 upward, one per path
      // point.
      list.box(m.pos, m.half, 0.0f, false, mpp);
      for (int i = 0; i < pathCount(m); ++i)
        list.add(kFirstWaypointHandleId + i, kHandleWaypoint, m.path_x[i], m.path_y[i]);
      return;
    case KESTU_MECH_LEVER:
    case KESTU_MECH_RELAY:
      // Levers and relays get no handles at all.
      return;
    case KESTU_MECH_GATE:
    case KESTU_MECH_COUNTERWEIGHT:
      list.box(m.pos, m.half, 0.0f, false, mpp);
      // The second point lives in m.to and moves on its own.
      list.add(kTargetHandleId, kHandleTarget, m.to.x, m.to.y);
      return;
    case KESTU_MECH_TRAPDOOR:
      // The far end sits a full width, twice half.x, to the right of pos; dragMech sets half.x
      // back from it, so the handle lands under the pointer again.
      list.add(0, kHandleEnd, m.pos.x + 2.0f * m.half.x, m.pos.y);
      return;
    case KESTU_MECH_BOUNCER:
    case KESTU_MECH_BELT:
    case KESTU_MECH_BUTTON:
      list.box(m.pos, m.half, m.angle, true, mpp);
      return;
  }
  if (mechCircle(m)) {
    list.add(0, kHandleRadius, m.pos.x + m.half.x, m.pos.y);
  } else {
    list.box(m.pos, m.half, 0.0f, false, mpp);
  }
}

// Pointer distance from the centre, at least kMinHalf: from centre (0, 0) a pointer at (3, 4)
// gives 5, and one on the centre gives 0.05.
float radiusTo(kpVec2 c, float x, float y) { return std::max(std::hypot(x - c.x, y - c.y), kMinHalf); }

// atan2 measures from the +x axis, so subtracting a quarter turn makes a pointer straight above
// the centre give 0 and one to its right give minus a quarter turn.
float angleTo(kpVec2 c, float x, float y) { return std::atan2(y - c.y, x - c.x) - kQuarterTurn; }

bool isCorner(int handleId) { return handleId >= 0 && handleId < 4; }

// Only ids 0 to 3 resize; any other id, such as the rotation id on an unturned box, leaves the box
// as it is.
void resize(kpVec2& pos, kpVec2& half, float angle, int corner, float x, float y, float minHalf) {
  if (isCorner(corner)) resizeCorner(pos.x, pos.y, half.x, half.y, angle, corner, x, y, minHalf);
}

// Ids are tested before the kind: 50 always sets m.to, and 100 upward always names a waypoint,
// with indexes past pathCount ignored. Only after that do the trapdoor, circle, rotation and
// corner cases apply.
void dragMech(kestu_mech_desc& m, int handleId, float x, float y) {
  if (handleId == kTargetHandleId) {
    m.to = kpVec2{x, y};
    return;
  }
  if (handleId >= kFirstWaypointHandleId) {
    int i = handleId - kFirstWaypointHandleId;
    if (i < pathCount(m)) {
      m.path_x[i] = x;
      m.path_y[i] = y;
    }
    return;
  }
  if (m.kind == KESTU_MECH_TRAPDOOR) {
    // The flap reaches the pointer and stays longer than it is thick.
    m.half.x = std::max(m.half.y + 0.05f, std::fabs(x - m.pos.x) * 0.5f);
    return;
  }
  if (mechCircle(m)) {
    // Any handle id of a circle sets its radius.
    m.half.x = radiusTo(m.pos, x, y);
    return;
  }
  if (handleId == kRotationHandleId) {
    // A mechanism that does not turn ignores the rotation handle.
    if (mechTurned(m)) m.angle = angleTo(m.pos, x, y);
    return;
  }
  // Unturned mechanisms resize in world axes.
  resize(m.pos, m.half, mechTurned(m) ? m.angle : 0.0f, handleId, x, y, kMinHalf);
}

}  // namespace

// Corners go 0 at (-hx, -hy), 1 at (hx, -hy), 2 at (hx, hy) and 3 at (-hx, hy) in the box's frame,
// matching the signs resizeCorner uses; each is turned by angle and offset by the centre.
int boxHandles(float cx, float cy, float hx, float hy, float angle, bool withRotation, float metresPerPixel,
               Handle* out, int max) {
  if (max <= 0) return 0;
  const float cornerX[4] = {-hx, hx, hx, -hx};
  const float cornerY[4] = {-hy, -hy, hy, hy};
  int n = 0;
  for (int i = 0; i < 4 && n < max; ++i) {
    float dx, dy;
    toWorld(cornerX[i], cornerY[i], angle, dx, dy);
    out[n++] = Handle{i, kHandleCorner, cx + dx, cy + dy};
  }
  if (withRotation && n < max) {
    float dx, dy;
    // Placed on the local +y axis, so it turns with the box.
    toWorld(0.0f, hy + kRotationHandlePixels * metresPerPixel, angle, dx, dy);
    out[n++] = Handle{kRotationHandleId, kHandleRotation, cx + dx, cy + dy};
  }
  return n;
}

void resizeCorner(float& px, float& py, float& hx, float& hy, float angle, int corner, float x, float y,
                  float minHalf) {
  static const float kSignX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
  static const float kSignY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  if (!isCorner(corner)) return;
  float sx = kSignX[corner], sy = kSignY[corner];
  float lx, ly;
  // Works in the box's frame about its old centre, so a turned box resizes along its own edges.
  toLocal(x - px, y - py, angle, lx, ly);
  float fx = -sx * hx, fy = -sy * hy;  // the corner that stays put
  // Example: centre (0, 0), half (1, 1), angle 0, corner 2 dragged to (3, 1). The fixed corner is
  // (-1, -1), the new half is (2, 1), and the new centre is the midpoint (1, 0).
  float newHx = std::fabs(lx - fx) * 0.5f;
  // When the box would be too narrow, the dragged point is pushed to twice minHalf from the fixed
  // corner on the dragged corner's own side, so the centre shift matches the clamped size.
  if (newHx < minHalf) lx = fx + 2.0f * sx * minHalf;
  float newHy = std::fabs(ly - fy) * 0.5f;
  if (newHy < minHalf) ly = fy + 2.0f * sy * minHalf;
  float dx, dy;
  // The midpoint of the fixed and dragged corners is the centre's offset in the box frame; turning
  // it back gives the world shift.
  toWorld((lx + fx) * 0.5f, (ly + fy) * 0.5f, angle, dx, dy);
  px += dx;
  py += dy;
  // newHx and newHy were measured before the clamp, so max gives the clamped sizes.
  hx = std::max(minHalf, newHx);
  hy = std::max(minHalf, newHy);
}

// r is not checked here: its index must name an existing element of its collection.
int elemHandles(const kestu_roomdesc& room, Ref r, float metresPerPixel, Handle* out, int max) {
  HandleList list{out, max};
  switch (r.coll) {
    case kCollStatics: {
      const kestu_static_desc& s = room.statics[r.index];
      if (staticSegment(s)) {
        list.add(0, kHandleEnd, s.pos.x, s.pos.y);
        // A segment keeps its second end point in half.
        list.add(1, kHandleEnd, s.half.x, s.half.y);
      } else if (staticCircle(s)) {
        list.add(0, kHandleRadius, s.pos.x + s.half.x, s.pos.y);
      } else {
        list.box(s.pos, s.half, s.angle, true, metresPerPixel);
      }
      break;
    }
    case kCollDynamics: {
      const kestu_dynamic_desc& d = room.dynamics[r.index];
      if (dynamicBox(d)) {
        list.box(d.pos, d.half, d.angle, true, metresPerPixel);
      } else {
        list.add(0, kHandleRadius, d.pos.x + d.half.x, d.pos.y);
      }
      break;
    }
    case kCollDoors:
      list.box(room.doors[r.index].pos, room.doors[r.index].half, 0.0f, false, metresPerPixel);
      break;
    case kCollZones:
      list.box(room.zones[r.index].pos, room.zones[r.index].half, 0.0f, false, metresPerPixel);
      break;
    case kCollRopes: {
      const kestu_rope_desc& p = room.ropes[r.index];
      // A rope hangs down from pos, so its one handle sits length below the anchor.
      list.add(0, kHandleRopeEnd, p.pos.x, p.pos.y - p.length);
      break;
    }
    case kCollMechanisms:
      mechHandles(room.mechanisms[r.index], metresPerPixel, list);
      break;
    // The spawn point has no handles.
    case kCollSpawn:
      break;
  }
  return list.n;
}

void elemDragHandle(kestu_roomdesc& room, Ref r, int handleId, float x, float y) {
  switch (r.coll) {
    case kCollStatics: {
      kestu_static_desc& s = room.statics[r.index];
      // Handle 0 moves the first end; any other id moves the end stored in half.
      if (staticSegment(s)) {
        (handleId == 0 ? s.pos : s.half) = kpVec2{x, y};
      } else if (staticCircle(s)) {
        s.half.x = radiusTo(s.pos, x, y);
      } else if (handleId == kRotationHandleId) {
        s.angle = angleTo(s.pos, x, y);
      } else {
        resize(s.pos, s.half, s.angle, handleId, x, y, kMinHalf);
      }
      break;
    }
    case kCollDynamics: {
      kestu_dynamic_desc& d = room.dynamics[r.index];
      if (!dynamicBox(d)) {
        d.half.x = radiusTo(d.pos, x, y);
      } else if (handleId == kRotationHandleId) {
        d.angle = angleTo(d.pos, x, y);
      } else {
        resize(d.pos, d.half, d.angle, handleId, x, y, kMinHalf);
      }
      break;
    }
    case kCollDoors:
      resize(room.doors[r.index].pos, room.doors[r.index].half, 0.0f, handleId, x, y, kMinAreaHalf);
      break;
    case kCollZones:
      resize(room.zones[r.index].pos, room.zones[r.index].half, 0.0f, handleId, x, y, kMinAreaHalf);
      break;
    case kCollRopes: {
      kestu_rope_desc& p = room.ropes[r.index];
      // Dragging above the anchor gives the shortest rope. Example: a pointer 5 m below gives
      // length 5 and 10 segments, and one 40 m below gives 80 segments, clamped to 64.
      p.length = std::clamp(p.pos.y - y, kMinRopeLength, kMaxRopeLength);
      p.segments = std::clamp(static_cast<int>(std::lround(p.length * 2.0f)), kMinRopeSegments, kMaxRopeSegments);
      break;
    }
    case kCollMechanisms:
      dragMech(room.mechanisms[r.index], handleId, x, y);
      // Applied after every mechanism drag, whichever handle moved.
      keepReadableSize(room.mechanisms[r.index]);
      break;
    case kCollSpawn:
      break;
  }
}
