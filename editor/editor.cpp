// Room lookups and map positions of the open world.
#include "editor/editor.h"

#include <algorithm>
#include <cstring>

namespace {

// Spacing of the default map grid: with four columns, room index 5 lands in column 1, row 1, at
// (220, 140).
constexpr float kMapColumnStep = 220.0f;
constexpr float kMapRowStep = 140.0f;
constexpr int kMapColumns = 4;

bool validIndex(const EdWorld& world, int index) {
  return index >= 0 && static_cast<size_t>(index) < world.rooms.size();
}

// Looks the room's entry up by its truncated layout name; the const is cast away because the entry
// lives in world.desc, which the caller may change. Callers treat null as no entry.
kestu_world_layout* layoutEntry(EdWorld& world, int index) {
  const kestu_world_layout* e = kestu_worlddesc_layout(&world.desc, edLayoutName(world.rooms[index].name).c_str());
  return const_cast<kestu_world_layout*>(e);
}

}  // namespace

// Keeps what fits a name field with its terminator; a shorter name comes back whole.
std::string edLayoutName(const std::string& roomName) { return roomName.substr(0, KESTU_ROOM_NAME_SIZE - 1); }

std::string edFieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

EdWorld::EdWorld() { std::memset(&desc, 0, sizeof desc); }

unsigned edFileChar(unsigned c) {
  if (c < 0x20) return ' ';
  if (c == '"') return '\'';
  if (c == '\\') return '/';
  return c;
}

// Stops at the first terminator or after size bytes, so an unterminated field is never read past
// its end.
void edAsFileText(char* field, size_t size) {
  for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
    field[i] = static_cast<char>(edFileChar(static_cast<unsigned char>(field[i])));
  }
}

// A room that failed to load is skipped even when its document is flagged dirty.
bool edUnsavedWork(const EdWorld& world) {
  for (const EdRoom& r : world.rooms) {
    if (r.loaded && r.doc.dirty) return true;
  }
  return world.dirty;
}

EdRoom* edCurrent(EdWorld& world) { return validIndex(world, world.current) ? &world.rooms[world.current] : nullptr; }

const EdRoom* edCurrent(const EdWorld& world) {
  return validIndex(world, world.current) ? &world.rooms[world.current] : nullptr;
}

Document* edDoc(EdWorld& world) {
  EdRoom* r = edCurrent(world);
  return r && r->loaded ? &r->doc : nullptr;
}

const Document* edDoc(const EdWorld& world) {
  const EdRoom* r = edCurrent(world);
  return r && r->loaded ? &r->doc : nullptr;
}

int edInsertRoom(EdWorld& world, EdRoom&& room) {
  auto& rooms = world.rooms;
  // Names are unique, so this finds the first larger name. With current 2 and an insert at 1,
  // current becomes 3; a current of -1 never moves.
  auto at = std::find_if(rooms.begin(), rooms.end(), [&](const EdRoom& r) { return !(r.name < room.name); });
  const int index = static_cast<int>(at - rooms.begin());
  rooms.insert(at, std::move(room));
  if (world.current >= index) ++world.current;
  return index;
}

int edRoomIndexByName(const EdWorld& world, const std::string& name) {
  for (size_t i = 0; i < world.rooms.size(); ++i) {
    if (world.rooms[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int edStartRoom(const EdWorld& world) {
  if (world.rooms.empty()) return -1;
  const char* start = world.desc.start_room;
  int i = edRoomIndexByName(world, edFieldText(start, KESTU_ROOM_NAME_SIZE));
  return i < 0 ? 0 : i;
}

void edDefaultMapPos(const EdWorld& world, int index, float& x, float& y) {
  const kestu_worlddesc& d = world.desc;
  // A layout emptied since loading has no lowest card: such a world places on the grid too.
  if (world.fileLayoutCount == 0 || d.layout_count <= 0) {
    // A world file that had no layout at load keeps placing by index on the grid, even after
    // entries have been added since.
    x = static_cast<float>(index % kMapColumns) * kMapColumnStep;
    y = static_cast<float>(index / kMapColumns) * kMapRowStep;  // NOLINT(bugprone-integer-division): whole rows
    return;
  }
  // Places below the card with the largest y: with cards at y 0 and 280 the new card goes to (0,
  // 420).
  float lowest = d.layout[0].y;
  for (int i = 1; i < d.layout_count && i < KESTU_MAX_WORLD_ROOMS; ++i) lowest = std::max(lowest, d.layout[i].y);
  x = 0.0f;
  y = lowest + kMapRowStep;
}

void edRoomMapPos(EdWorld& world, int index, float& x, float& y) {
  x = y = 0.0f;
  if (!validIndex(world, index)) return;
  if (const kestu_world_layout* e = layoutEntry(world, index)) {
    x = e->x;
    y = e->y;
    return;
  }
  edDefaultMapPos(world, index, x, y);
  kestu_worlddesc& d = world.desc;
  // The default is stored as an entry so later calls return the same place and later defaults
  // stack below it; with a full layout nothing is stored and the default is recomputed on each
  // call.
  if (d.layout_count >= 0 && d.layout_count < KESTU_MAX_WORLD_ROOMS) {
    kestu_world_layout& e = d.layout[d.layout_count++];
    kestu_text_set(e.name, KESTU_ROOM_NAME_SIZE, edLayoutName(world.rooms[index].name).c_str());
    e.x = x;
    e.y = y;
  }
}

void edSetRoomMapPos(EdWorld& world, int index, float x, float y) {
  float cx, cy;
  // Called first so a room without an entry gets one before the lookup below.
  edRoomMapPos(world, index, cx, cy);
  if (!validIndex(world, index)) return;
  kestu_world_layout* e = layoutEntry(world, index);
  // Exact float comparison: only a position that differs in a coordinate dirties the world.
  if (!e || (e->x == x && e->y == y)) return;
  e->x = x;
  e->y = y;
  world.dirty = true;
}
