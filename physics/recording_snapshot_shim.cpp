/*
 * Grows and frees the byte buffers that recordings are built in, writes a fixed image header, and
 * folds each live body's transform, plus the velocities of awake bodies, into a 64-bit state hash.
 * Append and free keep data, capacity and size consistent, so a freed buffer can be appended to
 * again.
 */
#include "physics/recording_snapshot_shim.h"

#include <cstring>

#include "physics/core.h"
#include "physics/world.h"

// With countOnly set, only size grows, so one pass can measure before a real write. A total past
// INT32_MAX sets overflowed and drops the bytes.
void kpRecBufAppend(kpRecBuf* buffer, const void* bytes, int length) {
  if (length <= 0) return;
  int64_t needed = int64_t(buffer->size) + length;
  if (needed > INT32_MAX) {
    buffer->overflowed = 1;
    return;
  }
  if (buffer->countOnly) {
    buffer->size = int(needed);
    return;
  }
  if (needed > buffer->capacity) {
    int64_t doubled = 2 * int64_t(buffer->capacity);
    // Growth doubles the capacity unless that leaves fewer than 64 spare bytes. With capacity 100,
    // needing 130 gives 200, but needing 170 gives 234.
    int64_t capacity = doubled <= needed + 63 ? needed + 64 : doubled;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    uint8_t* data = static_cast<uint8_t*>(kpAlloc(uint64_t(capacity)));
    if (buffer->size > 0) memcpy(data, buffer->data, size_t(buffer->size));
    if (buffer->data != nullptr) kpFree(buffer->data, uint64_t(buffer->capacity));
    buffer->data = data;
    buffer->capacity = int(capacity);
  }
  memcpy(buffer->data + buffer->size, bytes, size_t(length));
  buffer->size = int(needed);
}

void kpRecBufFree(kpRecBuf* buffer) {
  if (buffer->data != nullptr) kpFree(buffer->data, uint64_t(buffer->capacity));
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->size = 0;
}

void kpSerializeWorld(const kpWorld* world, kpRecBuf* buffer) {
  (void)world;
  const uint32_t header[4] = {0x32534E42u, 13u, 0x8ED8D0CEu, 0u};
  kpRecBufAppend(buffer, header, sizeof(header));
}

namespace {

void HashWord(uint64_t* hash, uint32_t word) { *hash = (*hash ^ word) * 0x100000001B3ull; }

void HashFloat(uint64_t* hash, float value) {
  uint32_t word;
  memcpy(&word, &value, 4);
  HashWord(hash, word);
}

}  // namespace

uint64_t kpHashWorldState(const kpWorld* world) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (int i = 0; i < world->bodies.count; ++i) {
    const kpBody* body = world->bodies.data + i;
    // Slots whose id differs from their index are free and are skipped. Only awake bodies have a
    // state record, so a sleeping body hashes its transform alone.
    if (body->id != i) continue;
    const kpSolverSet* set = world->solverSets.data + body->setIndex;
    const kpBodySim* sim = set->bodySims.data + body->localIndex;
    HashFloat(&hash, sim->transform.p.x);
    HashFloat(&hash, sim->transform.p.y);
    HashFloat(&hash, sim->transform.q.c);
    HashFloat(&hash, sim->transform.q.s);
    if (body->setIndex == kp_awakeSet) {
      const kpBodyState* state = set->bodyStates.data + body->localIndex;
      HashFloat(&hash, state->linearVelocity.x);
      HashFloat(&hash, state->linearVelocity.y);
      HashFloat(&hash, state->angularVelocity);
    }
  }
  return hash;
}
