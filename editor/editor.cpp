// Room lookups and map positions of the editor record.
#include "editor/editor.h"

#include <algorithm>
#include <cstring>

#include "editor/view/framing.h"

namespace {

constexpr float kMapColumnStep = 220.0f;
constexpr float kMapRowStep = 140.0f;
constexpr int kMapColumns = 4;

bool validIndex(const Editor& ed, int index) {
  return index >= 0 && static_cast<size_t>(index) < ed.world.rooms.size();
}

kestu_world_layout* layoutEntry(Editor& ed, int index) {
  const kestu_world_layout* e =
      kestu_worlddesc_layout(&ed.world.desc, edLayoutName(ed.world.rooms[index].name).c_str());
  return const_cast<kestu_world_layout*>(e);
}

}  // namespace

std::string edLayoutName(const std::string& roomName) { return roomName.substr(0, KESTU_ROOM_NAME_SIZE - 1); }

std::string edFieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

EdWorld::EdWorld() { std::memset(&desc, 0, sizeof desc); }

unsigned edFileChar(unsigned c) {
  if (c < 0x20) return ' ';
  if (c == '"') return '\'';
  if (c == '\\') return '/';
  return c;
}

void edAsFileText(char* field, size_t size) {
  for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
    field[i] = static_cast<char>(edFileChar(static_cast<unsigned char>(field[i])));
  }
}

bool edUnsavedWork(const Editor& ed) {
  for (const EdRoom& r : ed.world.rooms) {
    if (r.loaded && r.doc.dirty) return true;
  }
  return ed.world.dirty;
}

EdRoom* edCurrent(Editor& ed) { return validIndex(ed, ed.current) ? &ed.world.rooms[ed.current] : nullptr; }

const EdRoom* edCurrent(const Editor& ed) { return validIndex(ed, ed.current) ? &ed.world.rooms[ed.current] : nullptr; }

Document* edDoc(Editor& ed) {
  EdRoom* r = edCurrent(ed);
  return r && r->loaded ? &r->doc : nullptr;
}

void edResetPress(Editor& ed) {
  ed.drag = kDragNone;
  ed.pressX = ed.pressY = 0.0f;
  ed.pressSX = ed.pressSY = 0.0f;
  ed.dragX = ed.dragY = 0.0f;
  ed.pressRef = Ref{kCollStatics, -1};
  ed.dragHandle = -1;
  ed.additive = false;
}

void edSelectRoom(Editor& ed, int index) {
  if (!validIndex(ed, index)) return;
  if (index != ed.current) {
    // The release that would close an open drag never comes once the press is reset.
    if (Document* doc = edDoc(ed)) doc->endDrag();
    ed.selection.clear();
    edResetPress(ed);
  }
  ed.current = index;
  edFrameRoom(ed);
}

void edFrameRoom(Editor& ed) {
  if (const Document* doc = edDoc(ed)) edFrameRoom(ed.view, doc->room);
}

void edFrameSelection(Editor& ed) {
  if (const Document* doc = edDoc(ed)) edFrameSelection(ed.view, doc->room, ed.selection);
}

int edInsertRoom(Editor& ed, EdRoom&& room) {
  auto& rooms = ed.world.rooms;
  auto at = std::find_if(rooms.begin(), rooms.end(), [&](const EdRoom& r) { return !(r.name < room.name); });
  const int index = static_cast<int>(at - rooms.begin());
  rooms.insert(at, std::move(room));
  if (ed.current >= index) ++ed.current;
  return index;
}

int edRoomIndexByName(const EdWorld& world, const std::string& name) {
  for (size_t i = 0; i < world.rooms.size(); ++i) {
    if (world.rooms[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int edStartRoom(const Editor& ed) {
  if (ed.world.rooms.empty()) return -1;
  const char* start = ed.world.desc.start_room;
  int i = edRoomIndexByName(ed.world, edFieldText(start, KESTU_ROOM_NAME_SIZE));
  return i < 0 ? 0 : i;
}

void edDefaultMapPos(const Editor& ed, int index, float& x, float& y) {
  const kestu_worlddesc& d = ed.world.desc;
  // A layout emptied since loading has no lowest card: such a world places on the grid too.
  if (ed.world.fileLayoutCount == 0 || d.layout_count <= 0) {
    x = static_cast<float>(index % kMapColumns) * kMapColumnStep;
    y = static_cast<float>(index / kMapColumns) * kMapRowStep;  // NOLINT(bugprone-integer-division): whole rows
    return;
  }
  float lowest = d.layout[0].y;
  for (int i = 1; i < d.layout_count && i < KESTU_MAX_WORLD_ROOMS; ++i) lowest = std::max(lowest, d.layout[i].y);
  x = 0.0f;
  y = lowest + kMapRowStep;
}

void edRoomMapPos(Editor& ed, int index, float& x, float& y) {
  x = y = 0.0f;
  if (!validIndex(ed, index)) return;
  if (const kestu_world_layout* e = layoutEntry(ed, index)) {
    x = e->x;
    y = e->y;
    return;
  }
  edDefaultMapPos(ed, index, x, y);
  kestu_worlddesc& d = ed.world.desc;
  if (d.layout_count >= 0 && d.layout_count < KESTU_MAX_WORLD_ROOMS) {
    kestu_world_layout& e = d.layout[d.layout_count++];
    kestu_text_set(e.name, KESTU_ROOM_NAME_SIZE, edLayoutName(ed.world.rooms[index].name).c_str());
    e.x = x;
    e.y = y;
  }
}

void edSetRoomMapPos(Editor& ed, int index, float x, float y) {
  float cx, cy;
  edRoomMapPos(ed, index, cx, cy);
  if (!validIndex(ed, index)) return;
  kestu_world_layout* e = layoutEntry(ed, index);
  if (!e || (e->x == x && e->y == y)) return;
  e->x = x;
  e->y = y;
  ed.world.dirty = true;
}
