// Internal header of the element model: how an element's stored codes decide
// its form. The codes follow the canonical writer, so the editor treats an
// element as the file will: a static is a box (1), a circle (2) or else a
// segment; a dynamic object is a box (1) or else a circle; a mechanism is a
// circle only with shape 2.
#pragma once

#include <cmath>

#include "game/description/roomdesc.h"

namespace element_shape {

inline bool staticBox(const kestu_static_desc& s) { return s.shape == KESTU_SHAPE_BOX; }
inline bool staticCircle(const kestu_static_desc& s) { return s.shape == KESTU_SHAPE_CIRCLE; }
inline bool staticSegment(const kestu_static_desc& s) { return !staticBox(s) && !staticCircle(s); }
inline bool dynamicBox(const kestu_dynamic_desc& d) { return d.shape == KESTU_SHAPE_BOX; }
inline bool mechCircle(const kestu_mech_desc& m) { return m.shape == KESTU_SHAPE_CIRCLE; }
// Bouncers, belts and buttons are boxes turned by their angle.
inline bool mechTurned(const kestu_mech_desc& m) {
  return m.kind == KESTU_MECH_BOUNCER || m.kind == KESTU_MECH_BELT || m.kind == KESTU_MECH_BUTTON;
}
// A gate's open position and a counterweight's second platform share the "to" field.
inline bool mechHasTarget(const kestu_mech_desc& m) {
  return m.kind == KESTU_MECH_GATE || m.kind == KESTU_MECH_COUNTERWEIGHT;
}
// The reader takes bouncers, belts, buttons and dispensers up to this half
// width (or radius); placing and dragging keep them within it, so the room saves.
inline constexpr float kMaxLimitedHalf = 10.0f;
inline void keepReadableSize(kestu_mech_desc& m) {
  const int k = m.kind;
  if ((k == KESTU_MECH_BOUNCER || k == KESTU_MECH_BELT || k == KESTU_MECH_BUTTON || k == KESTU_MECH_DISPENSER) &&
      m.half.x > kMaxLimitedHalf) {
    m.half.x = kMaxLimitedHalf;
  }
}
// Waypoints in use, kept within the array whatever the record says.
inline int pathCount(const kestu_mech_desc& m) {
  return m.path_count < 0 ? 0 : (m.path_count > KESTU_MAX_PATH ? KESTU_MAX_PATH : m.path_count);
}

// The offset (dx, dy) seen from a frame turned by angle.
inline void toLocal(float dx, float dy, float angle, float& lx, float& ly) {
  float c = std::cos(angle), s = std::sin(angle);
  lx = dx * c + dy * s;
  ly = -dx * s + dy * c;
}
inline void toWorld(float lx, float ly, float angle, float& dx, float& dy) {
  float c = std::cos(angle), s = std::sin(angle);
  dx = lx * c - ly * s;
  dy = lx * s + ly * c;
}

}  // namespace element_shape
