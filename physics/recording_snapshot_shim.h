// Stand-ins for the snapshot image's byte buffer, image writer and light state
// hash, with the same names and meaning, until the image lands.
#pragma once

#include <cstdint>

struct kpWorld;

typedef struct kpRecBuf {
  uint8_t* data;
  int capacity;
  int size;
  uint8_t countOnly;
  uint8_t overflowed;  // an append would have passed 2 GiB and was dropped
} kpRecBuf;

void kpRecBufAppend(kpRecBuf* buffer, const void* bytes, int length);
void kpRecBufFree(kpRecBuf* buffer);
void kpSerializeWorld(const kpWorld* world, kpRecBuf* buffer);
uint64_t kpHashWorldState(const kpWorld* world);
