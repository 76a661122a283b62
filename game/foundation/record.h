// The input of one tick: every listed player's input and the tick's events,
// with its version-1 byte encoding. Records are carried in the game protocol,
// kept in the net client's ring and stored in tick logs, so the encoding is
// shared with the game server byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int KESTU_MAX_INPUTS = 128;
inline constexpr int KESTU_MAX_EVENTS = 64;
inline constexpr int KESTU_EVENT_VALUES = 9;

// What an event does; its values, by index (floats are u32 bit patterns):
enum kestu_event_kind : uint8_t {
  KESTU_EVENT_NONE = 0,
  KESTU_EVENT_JOIN = 1,        // 0 player; 2, 3 position (both 0: the spawn point)
  KESTU_EVENT_LEAVE = 2,       // 0 player
  KESTU_EVENT_SPAWN_BOX = 3,   // 2, 3 position; 4, 5 half size; 6 angle
  KESTU_EVENT_REMOVE_BOX = 4,  // 1 entity
  KESTU_EVENT_IMPULSE = 5,     // 1 entity; 7, 8 impulse
  KESTU_EVENT_BODY = 6,        // 0 player; 2 to 8 the body multipliers 0 to 6
  KESTU_EVENT_EQUIPMENT = 7,   // 0 player; 1 mode and guard permission; 2 multiplier 7; 3 extra mass
  KESTU_EVENT_SPAWN_ITEM = 8,  // 1 item number; 2, 3 position
  KESTU_EVENT_RESPAWN = 9,     // 0 player; 2, 3 position (both 0: the description's spawn point)
};
// Highest event kind a record may carry.
inline constexpr uint8_t KESTU_EVENT_KIND_MAX = KESTU_EVENT_RESPAWN;

// The bits of an input's button byte. The room and the character read all
// but KEY3; every program that makes inputs sets them by these names.
inline constexpr uint8_t KESTU_BUTTON_LEFT = 0x01;
inline constexpr uint8_t KESTU_BUTTON_RIGHT = 0x02;
inline constexpr uint8_t KESTU_BUTTON_JUMP = 0x04;
inline constexpr uint8_t KESTU_BUTTON_USE = 0x08;     // doors, levers, buttons, ropes, carrying
inline constexpr uint8_t KESTU_BUTTON_ATTACK = 0x10;  // strike, or aim and shoot
inline constexpr uint8_t KESTU_BUTTON_GUARD = 0x20;
inline constexpr uint8_t KESTU_BUTTON_KEY3 = 0x40;   // the key 3: the room does not read it
inline constexpr uint8_t KESTU_BUTTON_SPAWN = 0x80;  // spawn a box

// Encoded sizes: a 14-byte head, then 7 bytes per input and 37 per event.
inline constexpr size_t KESTU_RECORD_HEAD_BYTES = 14;
inline constexpr size_t KESTU_RECORD_INPUT_BYTES = 7;
inline constexpr size_t KESTU_RECORD_EVENT_BYTES = 37;
inline constexpr size_t KESTU_RECORD_MAX_BYTES =
    KESTU_RECORD_HEAD_BYTES + KESTU_RECORD_INPUT_BYTES * KESTU_MAX_INPUTS + KESTU_RECORD_EVENT_BYTES * KESTU_MAX_EVENTS;

struct kestu_input {
  uint32_t player;
  uint8_t buttons;
  int8_t stick_x;  // -127 to 127
  int8_t stick_y;
};

struct kestu_event {
  uint8_t kind;  // kestu_event_kind
  // Integers or float bit patterns, as the kind says.
  uint32_t value[KESTU_EVENT_VALUES];
};

// Fixed size and free of pointers: copied by value.
struct kestu_record {
  uint64_t tick;
  uint16_t input_count;  // at most 128
  uint16_t event_count;  // at most 64
  kestu_input inputs[KESTU_MAX_INPUTS];
  kestu_event events[KESTU_MAX_EVENTS];
};

// Encoded size of a record with these counts.
inline constexpr size_t kestu_record_encoded_size(size_t input_count, size_t event_count) {
  return KESTU_RECORD_HEAD_BYTES + KESTU_RECORD_INPUT_BYTES * input_count + KESTU_RECORD_EVENT_BYTES * event_count;
}

// Writes the version-1 encoding; the bytes written, or 0 (nothing written)
// when a count is over its limit or the capacity is too small.
[[nodiscard]] size_t kestu_record_write(const kestu_record* record, uint8_t* buffer, size_t capacity);

// Reads one encoded record; the bytes consumed, or 0. Bytes after the record
// are not looked at. Below 14 bytes or on a wrong version the record is left
// untouched; any later failure leaves it partly filled, so decode into a
// scratch record and use it only on a non-zero result.
[[nodiscard]] size_t kestu_record_read(kestu_record* record, const uint8_t* bytes, size_t length);

// Canonical form: counts clamped, inputs sorted by player with one entry per
// player (the last given wins). Events are kept as they stand.
void kestu_record_normalize(kestu_record* record);
