// One-line labels of elements. Statics and mechanisms quote their note;
// doors, ropes and zones append it bare.
#include <cstdio>
#include <cstring>

#include "editor/model/element.h"
#include "editor/model/element_shape.h"

using namespace element_shape;

namespace {

constexpr size_t kLabelBytes = 192;  // 191 bytes and the terminator

// strnlen stops at capacity, so a field that fills its array without a terminator is still
// measured within it. The result is an int because printf's %.*s precision takes one.
int textLength(const char* text, size_t capacity) { return static_cast<int>(strnlen(text, capacity)); }

// A note is part of the label only when it is not empty.
struct Note {
  const char* gap;
  int length;
  const char* text;
};
// The two-space gap is used only when the note is not empty, so a label without a note gets no
// trailing spaces.
Note noteOf(const char* note) { return {note[0] ? "  " : "", textLength(note, KESTU_NOTE_SIZE), note}; }

// Copies at most 191 bytes, the most snprintf leaves in the buffer.
std::string finish(const char* buf) { return std::string(buf, strnlen(buf, kLabelBytes - 1)); }

// Appends the quoted note after whatever text buf already holds, and snprintf cuts it off at the
// buffer's end. For example, "box 2x1 at (0, 0)" with note lift becomes box 2x1 at (0, 0)  "lift".
std::string withQuotedNote(char* buf, const char* note) {
  if (note[0]) {
    size_t used = strnlen(buf, kLabelBytes - 1);
    std::snprintf(buf + used, kLabelBytes - used, "  \"%.*s\"", textLength(note, KESTU_NOTE_SIZE), note);
  }
  return finish(buf);
}

// Any side other than the two walls adds nothing.
const char* sideText(int side) {
  if (side == KESTU_DOOR_LEFT) return " (left wall)";
  if (side == KESTU_DOOR_RIGHT) return " (right wall)";
  return "";
}

}  // namespace

std::string elemLabel(const kestu_roomdesc& room, Ref r) {
  // The buffer starts zeroed, and every snprintf is bounded by its size, so a long label is cut to
  // 191 bytes. Sizes print as full widths (twice the half extents): half 1.5 by 0.5 prints 3x1.
  char buf[kLabelBytes] = {};
  switch (r.coll) {
    case kCollStatics: {
      const kestu_static_desc& s = room.statics[r.index];
      if (staticBox(s)) {
        // One-way takes precedence over climbable when a box is both.
        const char* what = s.one_way != KESTU_ONEWAY_NONE ? "one-way box" : (s.climbable ? "climbable box" : "box");
        std::snprintf(buf, sizeof buf, "%s %gx%g at (%g, %g)", what, 2.0f * s.half.x, 2.0f * s.half.y, s.pos.x,
                      s.pos.y);
      } else if (staticCircle(s)) {
        std::snprintf(buf, sizeof buf, "circle r %g at (%g, %g)", s.half.x, s.pos.x, s.pos.y);
      } else {
        std::snprintf(buf, sizeof buf, "segment (%g, %g) to (%g, %g)", s.pos.x, s.pos.y, s.half.x, s.half.y);
      }
      return withQuotedNote(buf, s.note);
    }
    case kCollDynamics: {
      const kestu_dynamic_desc& d = room.dynamics[r.index];
      if (dynamicBox(d)) {
        std::snprintf(buf, sizeof buf, "crate %gx%g at (%g, %g)", 2.0f * d.half.x, 2.0f * d.half.y, d.pos.x, d.pos.y);
      } else {
        std::snprintf(buf, sizeof buf, "ball r %g at (%g, %g)", d.half.x, d.pos.x, d.pos.y);
      }
      return finish(buf);
    }
    case kCollDoors: {
      const kestu_door_desc& d = room.doors[r.index];
      Note n = noteOf(d.note);
      // The target room name is bounded by its field size. For example, a left-wall door 1 leading
      // to door 2 of room cave reads door 1 to cave/2 (left wall).
      std::snprintf(buf, sizeof buf, "door %u to %.*s/%u%s%s%.*s", d.id, textLength(d.to, KESTU_ROOM_NAME_SIZE), d.to,
                    d.door, sideText(d.side), n.gap, n.length, n.text);
      return finish(buf);
    }
    case kCollRopes: {
      const kestu_rope_desc& p = room.ropes[r.index];
      Note n = noteOf(p.note);
      std::snprintf(buf, sizeof buf, "rope %g m at (%g, %g)%s%.*s", p.length, p.pos.x, p.pos.y, n.gap, n.length,
                    n.text);
      return finish(buf);
    }
    case kCollMechanisms: {
      const kestu_mech_desc& m = room.mechanisms[r.index];
      if (m.kind == KESTU_MECH_RELAY) {
        std::snprintf(buf, sizeof buf, "relay %u: %s", m.id, kestu_relay_op_name(m.op));
      } else if (m.id != 0) {
        std::snprintf(buf, sizeof buf, "%s %u at (%g, %g)", kestu_mech_kind_name(m.kind), m.id, m.pos.x, m.pos.y);
      } else {
        std::snprintf(buf, sizeof buf, "%s at (%g, %g)", kestu_mech_kind_name(m.kind), m.pos.x, m.pos.y);
      }
      return withQuotedNote(buf, m.note);
    }
    case kCollZones: {
      const kestu_zone_desc& z = room.zones[r.index];
      Note n = noteOf(z.note);
      std::snprintf(buf, sizeof buf, "%s zone %gx%g at (%g, %g)%s%.*s", kestu_zone_kind_name(z.kind), 2.0f * z.half.x,
                    2.0f * z.half.y, z.pos.x, z.pos.y, n.gap, n.length, n.text);
      return finish(buf);
    }
    case kCollSpawn:
      std::snprintf(buf, sizeof buf, "spawn point (%g, %g)", room.spawn.x, room.spawn.y);
      return finish(buf);
  }
  // Reached only for a collection outside 0..6.
  return std::string();
}
