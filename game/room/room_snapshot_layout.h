// Internal to the room; not part of game/kestu_game.h.
// The byte layout of a room snapshot ("KSUS", format 10), little-endian: a
// 56-byte head, the description text, the room's counters, the live entities,
// the free stack, 128 player records, the mechanisms and the world's image.
// Body and joint handles are stored without their world part.
#pragma once

#include <cstdint>

#include "game/room/room.h"

namespace room_snapshot {

inline constexpr uint8_t kMagic[4] = {'K', 'S', 'U', 'S'};

// magic, format, sim version, name, count, seed, box limit, player limit, reserved, text length
inline constexpr int64_t kHeadBytes = 4 + 4 + 4 + 16 + 4 + 8 + 4 + 4 + 4 + 4;
// tick, generator state, serial, then the box, player, rope segment and mechanism body counts
inline constexpr int64_t kCounterBytes = 8 + 8 + 4 + 4 * 4;
// slot index u16, kind u8, generation u16, tag u32, serial u32, body index u32,
// body generation u16, ticks u16
inline constexpr int64_t kLiveBytes = 2 + 1 + 2 + 4 + 4 + 4 + 2 + 2;
// slot index u16, generation u16
inline constexpr int64_t kFreeBytes = 2 + 2;
// active, id, entity; nine character bytes; hold distance; rope joint; carried;
// eight character bytes; carry joint; grip ticks, guarding, mode, guard; nine multipliers
inline constexpr int64_t kPlayerBytes = 1 + 4 + 4 + 9 + 4 + (4 + 2) + 4 + 8 + (4 + 2) + 4 + 9 * 4;
// target, dir, wait u16, on, last, joint index u32, joint generation u16
inline constexpr int64_t kMechBytes = 1 + 1 + 2 + 1 + 1 + 4 + 2;

static_assert(kHeadBytes == 56);
static_assert(kLiveBytes == 21 && kFreeBytes == 4 && kMechBytes == 12);
static_assert(kPlayerBytes == 86);
// Head, counters, the live, free and mechanism counts (u16 each), the players
// and the world length.
static_assert(kHeadBytes + kCounterBytes + 2 + 2 + KESTU_ROOM_PLAYERS * kPlayerBytes + 2 + 4 ==
              KESTU_SNAPSHOT_FIXED_BYTES);

}  // namespace room_snapshot
