// Internal to the engine; not part of physics/kp.h.
// The snapshot image inside the engine: the byte buffer shared with the
// recorder, the bounded reader, the section writer and reader, the consistency
// check that guards every image from outside, and the light state hash.
#pragma once

#include <cstdint>

#include "physics/snapshot_api.h"

struct kpWorld;
struct kpIdPool;

// Header words (image offsets 0 to 15, little-endian).
constexpr uint32_t kpSnapshotMagic = 0x32534E42u;  // "BNS2"
constexpr uint32_t kpSnapshotVersion = 13;
// A constant of the format, never computed: it names the record layouts.
constexpr uint32_t kpSnapshotLayoutWord = 0x8ED8D0CEu;
constexpr uint32_t kpSnapshotFlagValidation = 0x1u;
constexpr uint32_t kpSnapshotFlagDoublePrecision = 0x2u;
constexpr int kpSnapshotHeaderSize = 16;

// ---- Byte buffer --------------------------------------------------------------------------

// A growable byte string. In count-only mode only `size` moves.
typedef struct kpRecBuf {
  uint8_t* data;
  int capacity;
  int size;
  uint8_t countOnly;
  uint8_t overflowed;  // an append would have passed 2 GiB and was dropped
} kpRecBuf;

// A length of 0 or less does nothing.
void kpRecBufAppend(kpRecBuf* buffer, const void* bytes, int length);
void kpRecBufFree(kpRecBuf* buffer);

// ---- Reader -------------------------------------------------------------------------------

// Every read needs `ok` and the bytes within `size`; the first miss clears
// `ok` and every later read fails. Reads never move backwards.
typedef struct kpSnapshotReader {
  const uint8_t* data;
  int offset;
  int size;
  uint8_t ok;
} kpSnapshotReader;

// ---- Image --------------------------------------------------------------------------------

// Appends the world's image: header and the fourteen sections.
void kpSerializeWorld(const kpWorld* world, kpRecBuf* buffer);
// Reads sections 1 to 14 into a zeroed world record (a shell that owns no
// arrays yet) and returns the reader's `ok`. Whatever was read is owned by the
// shell afterwards, also on failure: release it with kpReleaseSnapshotState.
bool kpDeserializeIntoShell(kpSnapshotReader* reader, kpWorld* shell);
void kpDesIdPool(kpSnapshotReader* reader, kpIdPool* pool);
// True when every count, index, link and range of a read shell agrees with the
// rest of it, so that any engine operation on the state stays in bounds.
bool kpValidateSnapshotWorld(const kpWorld* shell);
// Frees everything an image carries: id pools, record arrays with their owned
// lists, solver sets, trees, pair set and graph colours.
void kpReleaseSnapshotState(kpWorld* world);

// ---- Hash ---------------------------------------------------------------------------------

constexpr uint64_t kpStateHashBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kpStateHashPrime = 0x100000001B3ull;

// Positions, rotations and (awake) velocities of the live bodies.
uint64_t kpHashWorldState(const kpWorld* world);
