// The room save ("kestu_save": 1): the changing part of a running room at
// one tick, with every box's pose and motion and every mechanism's state. The
// reader checks every value strictly: a save must rebuild the same bodies on
// every machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/description/roomdesc.h"

inline constexpr int KESTU_MAX_SAVE_OBJECTS = 2048;
inline constexpr int KESTU_MAX_SAVE_MECHANISMS = 64;

struct kestu_save_object {
  uint8_t shape;  // 1 box, 2 circle
  uint8_t awake;
  uint32_t owner;  // the object's tag as the room keeps it
  uint32_t seq;    // its serial number
  kpVec2 pos;
  kpVec2 rot;  // cosine and sine
  kpVec2 vel;
  float w;
  kpVec2 half;  // a circle's radius in x, 0 in y
  float density;
  float friction;
  float restitution;
  float gravity_scale;
};

struct kestu_save_mech {
  uint32_t index;  // the mechanism's place in the description, 0..63
  uint8_t target;
  int8_t dir;  // -1 or 1
  uint16_t wait;
  uint8_t on;
  uint8_t last;
  kpVec2 pos;
  kpVec2 rot;
  kpVec2 vel;
  float w;
  uint8_t has_second;
  kpVec2 pos2;
  kpVec2 vel2;
};

// Large (about 190 KB): keep it on the heap or in static storage.
struct kestu_roomsave {
  char room[KESTU_ROOM_NAME_SIZE];
  uint64_t content_hash;
  uint32_t sim;
  uint64_t tick;
  uint64_t rng;
  uint32_t spawn_seq;
  int32_t object_count;
  kestu_save_object objects[KESTU_MAX_SAVE_OBJECTS];
  int32_t mechanism_count;
  kestu_save_mech mechanisms[KESTU_MAX_SAVE_MECHANISMS];
};

// Writes the canonical text, not terminated. Returns the bytes written, or 0
// when the text does not fit.
[[nodiscard]] size_t kestu_roomsave_write(const kestu_roomsave* save, char* buffer, size_t capacity);

// Reads a save: 1 on success, 0 on failure with one message ("not valid JSON"
// or "bad save: ...", cut to message_size) and a byte offset: the JSON error
// offset, 0 for a problem in the header, or the offending entry's opening
// brace. On failure the save is partly filled and must not be used.
[[nodiscard]] int kestu_roomsave_parse(kestu_roomsave* save, const char* text, size_t length, uint64_t* offset,
                                       char* message, size_t message_size);
