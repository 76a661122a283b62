// What a room is created from: a test scene's name and size, or a room
// description text with an optional save text, together with the seed and the
// limits. The caller owns the texts; a room copies what it keeps.
#pragma once

#include <cstdint>

// A room's name: 15 characters and the terminator.
inline constexpr int KESTU_ROOM_NAME_SIZE = 16;

struct kestu_roomdef {
  // Scene or room name, NUL-padded; the 16th byte is always NUL once a room
  // or a log header holds it. Hashed and snapshotted as all 16 bytes.
  char name[KESTU_ROOM_NAME_SIZE];
  int32_t count;  // bodies of a test scene
  uint64_t seed;
  int32_t box_limit;     // 0 or less: the description's limit
  int32_t player_limit;  // 0 or less: the description's limit
  const char* text;      // room description text, or null
  uint32_t text_length;
  const char* save;  // room save text, or null
  uint32_t save_length;
};
