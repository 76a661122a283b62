// Adding a room to the sorted room list.
#include "editor/files/room_list.h"

#include "editor/play/play_mode.h"

int edInsertRoom(Editor& ed, EdRoom&& room) {
  size_t at = 0;
  while (at < ed.world.rooms.size() && ed.world.rooms[at].name < room.name) ++at;
  ed.world.rooms.insert(ed.world.rooms.begin() + static_cast<std::ptrdiff_t>(at), std::move(room));
  // A current of -1 never moves, since at is never negative; play mode then finds its room again
  // after the indices shift.
  if (ed.current >= static_cast<int32_t>(at)) ++ed.current;
  edPlayFollowRooms(ed);
  return static_cast<int>(at);
}
