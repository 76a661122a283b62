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
// Highest event kind a record may carry; 0 is no event.
inline constexpr uint8_t KESTU_EVENT_KIND_MAX = 9;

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
  uint8_t kind;  // 1 to 9; 0 is no event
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
size_t kestu_record_write(const kestu_record* record, uint8_t* buffer, size_t capacity);

// Reads one encoded record; the bytes consumed, or 0. Bytes after the record
// are not looked at. Below 14 bytes or on a wrong version the record is left
// untouched; any later failure leaves it partly filled, so decode into a
// scratch record and use it only on a non-zero result.
size_t kestu_record_read(kestu_record* record, const uint8_t* bytes, size_t length);

// Canonical form: counts clamped, inputs sorted by player with one entry per
// player (the last given wins). Events are kept as they stand.
void kestu_record_normalize(kestu_record* record);
