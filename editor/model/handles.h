// Drag handles of a selected element: box corners, the rotation handle,
// radii, end points, rope ends, waypoints and a gate's or counterweight's
// second point; where they sit and what dragging one does. A drag is applied
// to the element as it was when the drag began (the tool restores it first).
#pragma once

#include <cstdint>

#include "editor/model/element.h"

enum HandleType : int32_t {
  kHandleCorner = 0,    // ids 0..3
  kHandleRadius = 1,    // id 0
  kHandleEnd = 2,       // a segment's ends (ids 0, 1), a trapdoor's far end (id 0)
  kHandleRotation = 3,  // id 4
  kHandleWaypoint = 4,  // id 100 + waypoint number
  kHandleTarget = 5,    // id 50
  kHandleRopeEnd = 6,   // id 0
};

inline constexpr int32_t kRotationHandleId = 4;
inline constexpr int32_t kTargetHandleId = 50;
inline constexpr int32_t kFirstWaypointHandleId = 100;
inline constexpr int kMaxHandles = 16;  // callers pass room for this many

struct Handle {
  int32_t id;
  int32_t type;  // HandleType
  float x, y;    // world metres
};

// Fills out with the element's handles (at most max) and returns their number.
int elemHandles(const kestu_roomdesc& room, Ref r, float metresPerPixel, Handle* out, int max);
// Drags one handle to (x, y); snapping is the caller's. Unknown handles change nothing.
void elemDragHandle(kestu_roomdesc& room, Ref r, int handleId, float x, float y);

// Corner handles 0..3 of a box turned by angle about (cx, cy), and with
// withRotation the rotation handle 24 pixels above the top edge. Writes at
// most max handles and returns how many (0 when max is not positive).
int boxHandles(float cx, float cy, float hx, float hy, float angle, bool withRotation, float metresPerPixel,
               Handle* out, int max);
// Moves corner 0..3 of a box to (x, y) while the opposite corner stays put;
// a box dragged past that corner flips through it. Half extents stay at least minHalf.
void resizeCorner(float& px, float& py, float& hx, float& hy, float angle, int corner, float x, float y, float minHalf);
