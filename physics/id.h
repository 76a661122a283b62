// Handles of the engine's objects. A handle names a record by index and
// generation, so a handle kept past the record's destruction is recognised as
// stale by the _IsValid tests. All zero is the null handle. Handles are passed
// by value.
#pragma once

#include <cstdint>

// A world: its table slot plus one, and the slot's generation.
typedef struct kpWorldId {
  uint16_t index1;
  uint16_t generation;
} kpWorldId;

// A body, shape, chain or joint: record index plus one, the world's slot (not
// plus one) and the record's own generation.
typedef struct kpBodyId {
  int32_t index1;
  uint16_t world0;
  uint16_t generation;
} kpBodyId;

typedef struct kpShapeId {
  int32_t index1;
  uint16_t world0;
  uint16_t generation;
} kpShapeId;

typedef struct kpChainId {
  int32_t index1;
  uint16_t world0;
  uint16_t generation;
} kpChainId;

typedef struct kpJointId {
  int32_t index1;
  uint16_t world0;
  uint16_t generation;
} kpJointId;

// A contact, as events and contact data carry it; contacts count their
// generation in 32 bits.
typedef struct kpContactId {
  int32_t index1;
  uint16_t world0;
  int16_t reserved;
  uint32_t generation;
} kpContactId;

static_assert(sizeof(kpWorldId) == 4);
static_assert(sizeof(kpBodyId) == 8 && sizeof(kpShapeId) == 8 && sizeof(kpChainId) == 8 && sizeof(kpJointId) == 8);
static_assert(sizeof(kpContactId) == 12);

constexpr kpWorldId kp_nullWorldId = {0, 0};
constexpr kpBodyId kp_nullBodyId = {0, 0, 0};
constexpr kpShapeId kp_nullShapeId = {0, 0, 0};
constexpr kpChainId kp_nullChainId = {0, 0, 0};
constexpr kpJointId kp_nullJointId = {0, 0, 0};
constexpr kpContactId kp_nullContactId = {0, 0, 0, 0};
