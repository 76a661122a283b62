// The world map's model: where each room's card and each door's slot stand,
// and pointing a door at another room. The Map panel draws and steers these;
// the tests call them directly.
#include "editor/ui/world_map.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/edit/element_edit.h"
#include "game/kestu_game.h"

namespace {

constexpr float kLabelGap = 6.0f;  // between a slot's centre and its door id label

// Checks the sign before the cast, so a negative index is refused instead of wrapping to a huge
// size_t.
bool validRoom(const EdWorld& world, int i) { return i >= 0 && static_cast<size_t>(i) < world.rooms.size(); }

// "N things", or "1 thing".
std::string counted(int n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

}  // namespace

// Singular only for exactly one: a room with 1 static, 0 dynamics, 2 doors and 1 mechanism reads
// "1 static, 0 objects" over "2 doors, 1 mechanism".
std::string edCardCounts(const kestu_roomdesc& room) {
  return counted(room.static_count, "static") + ", " + counted(room.dynamic_count, "object") + "\n" +
         counted(room.door_count, "door") + ", " + counted(room.mechanism_count, "mechanism");
}

// The map position is scaled by zoom, then shifted by scroll and the canvas corner: with ox 10,
// scrollX 40, mx 100 and zoom 0.5, x is 10 + 40 + 50 = 100.
void edCardCorner(EdWorld& world, const EdMap& map, int index, float ox, float oy, float& x, float& y) {
  float mx, my;
  edRoomMapPos(world, index, mx, my);
  x = ox + map.scrollX + mx * map.zoom;
  y = oy + map.scrollY + my * map.zoom;
}

std::vector<EdSlot> edDoorSlots(EdWorld& world, const EdMap& map, float ox, float oy) {
  std::vector<EdSlot> slots;
  for (size_t i = 0; i < world.rooms.size(); ++i) {
    const EdRoom& r = world.rooms[i];
    if (!r.loaded) continue;
    float x, y;
    edCardCorner(world, map, static_cast<int>(i), ox, oy, x, y);
    // Clamped so that a door count below zero or beyond the array never indexes past the door
    // list.
    const int n = std::clamp(static_cast<int>(r.doc.room.door_count), 0, KESTU_MAX_DOORS);
    // A first pass counts the doors on each edge; any side value but 1 or 2 counts as the bottom
    // edge, the same rule the second pass applies.
    int onSide[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
      const uint8_t side = r.doc.room.doors[k].side;
      ++onSide[side == 1 || side == 2 ? side : 0];
    }
    int seen[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
      const uint8_t raw = r.doc.room.doors[k].side;
      const int side = raw == 1 || raw == 2 ? raw : 0;
      // Each edge is cut into count + 1 equal parts and the nth door sits at the nth cut: two left
      // doors on a 90-unit card at zoom 1 land 30 and 60 pixels below the corner.
      const float nth = static_cast<float>(++seen[side]);
      const float parts = static_cast<float>(onSide[side] + 1);
      EdSlot s{static_cast<int>(i), k, 0.0f, 0.0f, side};
      if (side == 1) {
        s.x = x;
        s.y = y + nth * kCardH * map.zoom / parts;
      } else if (side == 2) {
        s.x = x + kCardW * map.zoom;
        s.y = y + nth * kCardH * map.zoom / parts;
      } else {
        s.x = x + nth * kCardW * map.zoom / parts;
        s.y = y + kCardH * map.zoom;
      }
      slots.push_back(s);
    }
  }
  return slots;
}

void edSlotLabelCorner(const EdSlot& s, float w, float h, float& x, float& y) {
  // A side door's label stands above its slot, out past the edge; a back
  // door's below the bottom edge, right of its slot.
  x = s.side == 1 ? s.x - kLabelGap - w : s.x + kLabelGap;
  // With a left slot at x 100 and a 20-pixel label, x is 100 - 6 - 20 = 74, so the label ends 6
  // pixels short of the slot; side labels end 1 pixel above the slot, bottom labels start 2 pixels
  // below it.
  y = s.side == 1 || s.side == 2 ? s.y - h - 1.0f : s.y + 2.0f;
}

bool edConnect(EdWorld& world, EdProblems& problems, std::string& status, int srcRoom, int srcDoor, int dst, int choice,
               int side) {
  // Both indices are checked before either room is touched; a failure here returns false and
  // leaves status as it was.
  if (!validRoom(world, srcRoom) || !validRoom(world, dst)) return false;
  EdRoom& src = world.rooms[static_cast<size_t>(srcRoom)];
  EdRoom& to = world.rooms[static_cast<size_t>(dst)];
  // srcDoor is checked against the source's door count, so the door read below lies inside the
  // list.
  if (!src.loaded || !to.loaded || srcDoor < 0 || srcDoor >= src.doc.room.door_count) return false;
  kestu_roomdesc& there = to.doc.room;
  const uint32_t srcId = src.doc.room.doors[srcDoor].id;
  uint32_t t = 0;
  // Any negative choice, not only -1, asks for a new door.
  const bool made = choice < 0;
  if (made) {
    // Capacity is checked before beginEdit, so a full destination leaves no undo step behind.
    if (there.door_count >= KESTU_MAX_DOORS) {
      status = to.name + " has no room for another door";
      return false;
    }
    to.doc.beginEdit();
    kestu_door_desc& d = there.doors[there.door_count];
    // Zeroed first, so every field not set below, text buffers included, starts at zero.
    std::memset(&d, 0, sizeof d);
    d.id = nextDoorId(there);
    d.pos = there.spawn;
    d.half = kpVec2{1.5f, 2.0f};
    kestu_text_set(d.to, KESTU_ROOM_NAME_SIZE, src.name.c_str());
    // The new door names the source room and the source door's id, so the pair leads both ways.
    d.door = srcId;
    // Clamped to the three edges the map draws: 0 bottom, 1 left, 2 right.
    d.side = static_cast<uint8_t>(std::clamp(side, 0, 2));
    const std::string note = "from " + src.name + ": move me";
    kestu_text_set(d.note, KESTU_NOTE_SIZE, note.c_str());
    // Counted in before changed() is called, so the room is complete by then.
    ++there.door_count;
    to.doc.changed();
    t = d.id;
  } else {
    // Only the upper bound needs checking here; a negative choice took the branch above.
    if (choice >= there.door_count) return false;
    t = there.doors[choice].id;
  }
  // The source is edited only after the destination step succeeded, so a refusal there changes
  // neither room.
  src.doc.beginEdit();
  kestu_door_desc& s = src.doc.room.doors[srcDoor];
  kestu_text_set(s.to, KESTU_ROOM_NAME_SIZE, to.name.c_str());
  s.door = t;
  src.doc.changed();
  // Reset to -1 instead of to one room's index, since the checks of one room depend on the doors
  // of others.
  problems.room = -1;
  // For example "door 3 of hall now leads to cellar door 5", with the spawn-point note only when a
  // door was made.
  status = "door " + std::to_string(srcId) + " of " + src.name + " now leads to " + to.name + " door " +
           std::to_string(t) + (made ? " (new: placed at the spawn point, move it)" : "");
  return true;
}

void edSetWorldStart(EdWorld& world, const std::string& room, uint32_t door) {
  kestu_text_set(world.desc.start_room, KESTU_ROOM_NAME_SIZE, room.c_str());
  world.desc.start_door = door;
  // Nothing here goes through a room's undo; the dirty flag is the only record of the change.
  world.dirty = true;
}

void edSetWorldTemplate(EdWorld& world, const std::string& room) {
  kestu_text_set(world.desc.template_room, KESTU_ROOM_NAME_SIZE, room.c_str());
  world.dirty = true;
}
