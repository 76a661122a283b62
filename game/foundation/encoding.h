// Little-endian writing and reading at an advancing byte cursor. Every binary
// format of the system (records, tick logs, room snapshots, packets) goes
// through these, so the byte order never depends on the machine.
//
// No bounds checks: the caller has made sure the room is there. The cursor
// needs no alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline void kestu_put_u8(uint8_t** cursor, uint8_t value) {
  (*cursor)[0] = value;
  *cursor += 1;
}

inline void kestu_put_u16(uint8_t** cursor, uint16_t value) {
  uint8_t* p = *cursor;
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  *cursor += 2;
}

inline void kestu_put_u32(uint8_t** cursor, uint32_t value) {
  uint8_t* p = *cursor;
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
  *cursor += 4;
}

inline void kestu_put_u64(uint8_t** cursor, uint64_t value) {
  uint8_t* p = *cursor;
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
  *cursor += 8;
}

// The float's IEEE-754 bit pattern, as a u32.
inline void kestu_put_f32(uint8_t** cursor, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  kestu_put_u32(cursor, bits);
}

inline uint8_t kestu_get_u8(const uint8_t** cursor) {
  uint8_t value = (*cursor)[0];
  *cursor += 1;
  return value;
}

inline uint16_t kestu_get_u16(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  *cursor += 2;
  return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t kestu_get_u32(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(p[i]) << (8 * i);
  *cursor += 4;
  return value;
}

inline uint64_t kestu_get_u64(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t(p[i]) << (8 * i);
  *cursor += 8;
  return value;
}

// A u32 reinterpreted as a float, NaN payloads and zero signs kept.
inline float kestu_get_f32(const uint8_t** cursor) {
  uint32_t bits = kestu_get_u32(cursor);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}
