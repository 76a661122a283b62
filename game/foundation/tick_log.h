// The tick log: a room's history as the game server stores it, replayed
// exactly by the replay tool. A 56-byte header ("KSUL") is followed by chunks,
// each a u8 type, a u32 payload length and the payload:
//   3  room description text   optional; only as the first chunk
//   4  room save text          optional; right after the header or a type-3 chunk
//   1  one encoded input record, one per tick in tick order
//   2  hash checkpoint: u64 tick, u64 room hash, taken when the room's tick
//      counter reads that tick (before that tick's record is stepped)
// A log cut at a chunk boundary is a valid shorter log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/roomdef.h"

enum kestu_log_chunk_type : uint8_t {
  KESTU_LOG_RECORD = 1,
  KESTU_LOG_HASH = 2,
  KESTU_LOG_ROOM_TEXT = 3,
  KESTU_LOG_SAVE_TEXT = 4,
};

inline constexpr size_t KESTU_LOG_HEADER_BYTES = 56;
// The header reader and writer ask for this much room although 56 bytes
// are used.
inline constexpr size_t KESTU_LOG_HEADER_ROOM = 60;
inline constexpr size_t KESTU_LOG_CHUNK_HEAD_BYTES = 5;
inline constexpr size_t KESTU_LOG_HASH_CHUNK_BYTES = 21;

struct kestu_log_header {
  uint32_t sim_version;  // as found; the caller compares it
  // Name, count, seed and limits; the texts stay empty (they come in chunks).
  kestu_roomdef def;
  uint64_t first_tick;
};

// 56, or 0 when the capacity is below 60. The name is written up to its first
// NUL and padded with NULs.
[[nodiscard]] size_t kestu_log_write_header(const kestu_log_header* header, uint8_t* buffer, size_t capacity);
// 56, or 0 (header untouched) when fewer than 60 bytes are given, the magic is
// not "KSUL" or the log format version is not 1. The name's 16th byte is
// forced to NUL.
[[nodiscard]] size_t kestu_log_read_header(kestu_log_header* header, const uint8_t* bytes, size_t length);

// length + 5, or 0 when the length does not fit 32 bits or the capacity is
// too small.
[[nodiscard]] size_t kestu_log_write_chunk(uint8_t type, const void* payload, uint64_t length, uint8_t* buffer,
                                           size_t capacity);
// length + 5, or 0 when 4 bytes or fewer are available or the stated length
// runs past them. The payload points into the given bytes.
[[nodiscard]] size_t kestu_log_read_chunk(const uint8_t* bytes, size_t available, uint8_t* type,
                                          const uint8_t** payload, uint32_t* length);

// A complete type-2 chunk: 21, or 0 when the capacity is 20 or less.
[[nodiscard]] size_t kestu_log_write_hash(uint64_t tick, uint64_t hash, uint8_t* buffer, size_t capacity);
// 1 and the checkpoint, or 0 when the payload is not exactly 16 bytes.
[[nodiscard]] int kestu_log_read_hash(const uint8_t* payload, size_t length, uint64_t* tick, uint64_t* hash);
