/*
 * Builds the Problems list for the world's current room. edValidate keeps the list while the room
 * index and document version are unchanged; otherwise it clears the list and runs the Checker's
 * checks in a fixed order. The first check writes the room to text and parses it back into a
 * shared scratch room, mapping a parse error's line to an element. The later checks cover
 * mechanism links, doors and their targets, the spawn and objects against the bounds, rope
 * anchors, and the room's name and incoming doors. Every problem records the current room index.
 */
#include "editor/checks/room_checks.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/model/element_shape.h"
#include "game/kestu_game.h"

using namespace element_shape;

namespace {

constexpr size_t kMessageBytes = 128;
constexpr float kInsideMargin = 0.01f;  // an anchor this close to a surface is on it
constexpr char kWouldNotLoad[] = "the file would not load";
const std::string kDoesNotLoad = "the file does not load: ";

// Kept for the program's life: the checks write and re-read the whole room text.
std::vector<char>& textBuffer() {
  // Static so that each validation reuses the same text buffer and scratch room instead of
  // allocating them again.
  static std::vector<char> buffer(kRoomTextBytes);
  return buffer;
}
kestu_roomdesc& scratchRoom() {
  static const std::unique_ptr<kestu_roomdesc> room = std::make_unique<kestu_roomdesc>();
  return *room;
}

struct Checker {
  EdProblems& problems;
  const EdWorld& world;
  const kestu_roomdesc& room;
  void add(uint32_t warning, std::string message, Ref ref = Ref{}) {
    problems.list.push_back(Problem{warning, std::move(message), ref, world.current});
  }

  // The element whose array entry holds line `line` of the canonical text.
  Ref elementAtLine(const char* t, size_t n, int32_t line) {
    static const char* const sections[] = {"statics", "dynamics", "doors", "ropes", "mechanisms", "zones"};
    // at counts lines from 1, and the scan stops at the newline that ends line `line`. A two-space
    // section header sets the section and resets counter, and each four-space "{" counts one
    // entry. For example, an error inside the second entry under "dynamics" gives Ref{1, 1}, since
    // a section's position in the table is cast to its Coll.
    int section = -1, counter = -1, at = 1;
    for (size_t i = 0; i < n; ++i) {
      if (t[i] == '\n' && ++at > line) break;
      for (int s = 0; s < 6; ++s) {
        const std::string header = std::string("  \"") + sections[s] + "\":";
        // Checking n - i first keeps memcmp from reading past the end of the text.
        if (n - i >= header.size() && std::memcmp(t + i, header.data(), header.size()) == 0) {
          section = s;
          counter = -1;
        }
      }
      if (n - i >= 5 && std::memcmp(t + i, "    {", 5) == 0) ++counter;
    }
    // A line before any section or entry, or an entry count beyond the collection, points at no
    // element.
    if (section < 0 || counter < 0 || counter >= collCount(room, static_cast<Coll>(section))) return Ref{};
    return Ref{static_cast<Coll>(section), counter};
  }

  void textAndReadBack() {
    std::vector<char>& buffer = textBuffer();
    const size_t n = kestu_roomdesc_write(&room, buffer.data(), buffer.size());
    // A zero length means the text did not fit, so there is nothing to parse back.
    if (n == 0) {
      add(0, "the room does not fit the writer's buffer");
      return;
    }
    int32_t line = 0;
    char message[kMessageBytes] = {};
    // A parse result of 0 means failure; the parsed copy goes to the scratch room so the edited
    // room stays untouched.
    if (kestu_roomdesc_parse(&scratchRoom(), buffer.data(), n, &line, message, sizeof message) == 0) {
      add(0, std::string(kWouldNotLoad) + ": " + message + " (line " + std::to_string(line) + ")",
          elementAtLine(buffer.data(), n, line));
    }
  }

  void links() {
    for (int i = 0; i < room.mechanism_count; ++i) {
      if (const char* message = kestu_roomdesc_check_at(&room, i)) add(0, message, Ref{kCollMechanisms, i});
    }
  }

  void doors() {
    const float* b = room.bounds;
    for (int k = 0; k < room.door_count; ++k) {
      const kestu_door_desc& d = room.doors[k];
      const std::string n = std::to_string(d.id);
      const Ref ref{kCollDoors, k};
      // Each door is compared with every earlier one, so three doors sharing id 4 give three
      // messages: one at the second door and two at the third.
      for (int j = 0; j < k; ++j) {
        if (room.doors[j].id == d.id) add(0, "duplicate door id " + n, ref);
      }
      const std::string to = edFieldText(d.to, sizeof d.to);
      const int target = edRoomIndexByName(world, to);
      if (target < 0) {
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one message per faulty door
        add(0, "door " + n + " leads to an unknown room '" + to + "'", ref);
      } else if (const EdRoom& t = world.rooms[target]; t.loaded && !kestu_roomdesc_door(&t.doc.room, d.door)) {
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one message per faulty door
        add(0, "door " + n + " leads to " + to + " door " + std::to_string(d.door) + ", which does not exist", ref);
      }
      // bounds holds min x, min y, max x, max y; a door must fit wholly inside them.
      if (d.pos.x - d.half.x < b[0] || d.pos.x + d.half.x > b[2] || d.pos.y - d.half.y < b[1] ||
          d.pos.y + d.half.y > b[3]) {
        add(1, "door " + n + " reaches outside the bounds", ref);
      }
    }
  }

  void spawnAndObjects() {
    const float* b = room.bounds;
    if (room.spawn.x < b[0] || room.spawn.x > b[2] || room.spawn.y < b[1] || room.spawn.y > b[3]) {
      add(0, "the spawn point lies outside the bounds", kSpawnRef);
    }
    for (int i = 0; i < room.dynamic_count; ++i) {
      const AABB a = elemBounds(room, Ref{kCollDynamics, i});
      // Only an object whose box misses the bounds entirely is reported; one that merely overlaps
      // an edge passes.
      if (a.maxX < b[0] || a.minX > b[2] || a.maxY < b[1] || a.minY > b[3]) {
        add(1, "an object starts outside the bounds and vanishes at once", Ref{kCollDynamics, i});
      }
    }
  }

  static bool anchorInside(const kestu_static_desc& s, kpVec2 anchor) {
    const float dx = anchor.x - s.pos.x, dy = anchor.y - s.pos.y;
    // The offset is rotated into the box's own frame and compared with the half sizes shrunk by
    // the margin. An anchor within 0.01 of the surface therefore counts as on it, not inside.
    // Circles use half.x as the radius, and any other shape never counts as inside.
    if (staticBox(s)) {
      const float c = std::cos(s.angle), sn = std::sin(s.angle);
      return std::fabs(c * dx + sn * dy) < s.half.x - kInsideMargin &&
             std::fabs(c * dy - sn * dx) < s.half.y - kInsideMargin;
    }
    if (staticCircle(s)) {
      const float r = s.half.x - kInsideMargin;
      return dx * dx + dy * dy < r * r;
    }
    return false;
  }

  void ropes() {
    for (int r = 0; r < room.rope_count; ++r) {
      for (int s = 0; s < room.static_count; ++s) {
        const kestu_static_desc& st = room.statics[s];
        // Statics with ropes_pass are skipped; each remaining rope and static pair gives its own
        // warning.
        if (st.ropes_pass || !anchorInside(st, room.ropes[r].pos)) continue;
        add(1,
            "rope " + std::to_string(r + 1) +
                " hangs from inside a static it collides with; anchor it on the surface or set ropes pass on the static",
            Ref{kCollRopes, r});
      }
    }
  }

  void names(const EdRoom& current) {
    const std::string inside = edFieldText(room.name, sizeof room.name);
    if (inside != current.name) {
      add(1, "the room's name '" + inside + "' differs from its file name '" + current.name +
                 "'; doors name rooms by the file");
    }
    // With a single room there is nothing that could lead here. The search stops at the first door
    // naming this room, including the room's own doors.
    if (world.rooms.size() <= 1) return;
    for (const EdRoom& other : world.rooms) {
      if (!other.loaded) continue;
      for (int k = 0; k < other.doc.room.door_count; ++k) {
        const kestu_door_desc& d = other.doc.room.doors[k];
        if (edFieldText(d.to, sizeof d.to) == current.name) return;
      }
    }
    add(1, "no door in the world leads here");
  }
};

}  // namespace

void edValidate(EdProblems& problems, const EdWorld& world) {
  const Document* doc = edDoc(world);
  // With no document, the load error replaces the list, and room -1 makes the next call recompute.
  if (!doc) {
    problems.list.clear();
    problems.room = -1;
    // A room that did not load is no empty healthy room: its error, with its line, is the one problem.
    if (const EdRoom* room = edCurrent(world))
      problems.list.push_back(Problem{0, kDoesNotLoad + room->error, Ref{}, world.current});
    return;
  }
  // The cache key is the pair of room index and document version.
  if (problems.room == world.current && problems.version == doc->version) return;
  problems.room = world.current;
  problems.version = doc->version;
  problems.list.clear();
  Checker c{problems, world, doc->room};
  c.textAndReadBack();
  c.links();
  c.doors();
  c.spawnAndObjects();
  c.ropes();
  c.names(*edCurrent(world));
}
