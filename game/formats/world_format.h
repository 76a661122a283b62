// The world description ("world.json", "kestu_world": 1): the world's name,
// where players start, players per room, and the editor's world map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/description/roomdesc.h"

inline constexpr int KESTU_MAX_WORLD_ROOMS = 128;

// A room's position on the editor's world map.
struct kestu_world_layout {
  char name[KESTU_ROOM_NAME_SIZE];
  float x;
  float y;
};

struct kestu_worlddesc {
  char name[KESTU_ROOM_NAME_SIZE];
  char notes[KESTU_NOTES_SIZE];
  char start_room[KESTU_ROOM_NAME_SIZE];  // empty for none
  uint32_t start_door;                    // 0 for none
  uint32_t players_per_room;              // 0..65535; 0 means not set
  char template_room[KESTU_ROOM_NAME_SIZE];
  int32_t layout_count;  // 0..128
  kestu_world_layout layout[KESTU_MAX_WORLD_ROOMS];
};

// Clears the record and names it (at most 15 characters; "world" for null).
void kestu_worlddesc_init(kestu_worlddesc* desc, const char* name);
// The first map entry whose name equals the given one byte for byte, or null.
const kestu_world_layout* kestu_worlddesc_layout(const kestu_worlddesc* desc, const char* room);

// Reads a world description. Returns the length on success, 0 on failure with
// one message (cut to message_size) and the line of its place (0 when it has
// none). On failure the description is partly filled and must not be used.
[[nodiscard]] size_t kestu_worlddesc_parse(kestu_worlddesc* desc, const char* text, size_t length, int32_t* line,
                                           char* message, size_t message_size);
// Writes the canonical text, not terminated. Returns the bytes written, or 0
// when the text does not fit.
[[nodiscard]] size_t kestu_worlddesc_write(const kestu_worlddesc* desc, char* buffer, size_t capacity);

namespace worlddesc {
extern const char* const kWorldKeys[6];
extern const char* const kStartKeys[2];
extern const char* const kRulesKeys[1];
extern const char* const kEditorKeys[2];
extern const char* const kRoomKeys[2];
}  // namespace worlddesc

// "world" (the document), "start", "rules", "editor", "room" (an entry of
// "rooms"); null for any other name.
const kestu_key_list* kestu_worlddesc_keys(const char* section);
