// The recording stream: creation, files, starting and stopping on a world,
// and the framing every record shares.
#include "physics/io/recording.h"

#include <cstdio>
#include <cstring>

#include "physics/core/core.h"
#include "physics/core/threading.h"
#include "physics/world/world.h"
#include "platform/files.h"

namespace {

// Used when kpCreateRecording is given zero or a negative capacity.
constexpr int kDefaultCapacity = 65536;
// Every stream opens with these four bytes, and loading rejects a file that lacks them.
constexpr char kMagic[4] = {'K', 'P', 'R', 'C'};

// The world slot is stored plus one, so world 0 gives index1 1.
kpWorldId IdOfWorld(const kpWorld* world) { return {uint16_t(world->worldId + 1), world->generation}; }

// The header is 32 bytes as written, with the image size last.
void AppendHeader(kpRecBuf* buffer, int imageSize) {
  kpRecBufAppend(buffer, kMagic, 4);
  kpRecW_U16(buffer, kpRecordingVersion);
  kpRecW_U16(buffer, uint16_t(kpSnapshotVersion));
  kpRecW_U32(buffer, 0);
  kpRecW_F32(buffer, kpGetLengthUnitsPerMeter());
  kpRecW_U8(buffer, 0);
  kpRecW_U8(buffer, 8);
  kpRecW_U16(buffer, 0);
  kpRecW_U32(buffer, 0);
  // The image size tells a reader where the serialized world ends and the records begin.
  kpRecW_U64(buffer, uint64_t(imageSize));
}

// A state hash record holds the world id followed by the 64-bit hash.
void WriteStateHash(kpRecording* recording, kpWorldId worldId, uint64_t hash) {
  kpLockMutex(recording->mutex);
  kpRecBeginRecord(recording, kpRecordStateHash);
  kpRecW_WORLDID(&recording->buffer, worldId);
  kpRecW_U64(&recording->buffer, hash);
  kpRecEndRecord(recording);
  kpUnlockMutex(recording->mutex);
}

// Records 242 (bounds) and 1 (end), each under the mutex.
void WriteClosingRecords(kpRecording* recording) {
  kpLockMutex(recording->mutex);
  kpRecBeginRecord(recording, kpRecordBounds);
  // Without accumulated bounds, a value-initialized box is written.
  kpAABB box = recording->hasBounds ? recording->bounds : kpAABB{};
  kpRecW_AABB(&recording->buffer, box);
  kpRecEndRecord(recording);
  kpUnlockMutex(recording->mutex);

  // The end record takes the lock separately, after the bounds record is complete.
  kpLockMutex(recording->mutex);
  kpRecBeginRecord(recording, kpRecordEnd);
  kpRecW_WORLDID(&recording->buffer, recording->worldId);
  kpRecEndRecord(recording);
  kpUnlockMutex(recording->mutex);
}

// A record that cannot be written faithfully (a payload beyond the 24-bit
// length, or a stream past 2 GiB) has been taken back; the stream ends there
// as if the world had stopped recording, so it never carries a wrong length.
// The caller holds the mutex.
void CloseAfterFailedRecord(kpRecording* recording) {
  // Marking the stream as closing first means that if a closing record fails, kpRecEndRecord only
  // drops it instead of starting another close.
  recording->closeState = kpRecordingClosing;
  // Clearing the overflow flag gives the closing records a chance to fit.
  recording->buffer.overflowed = 0;
  WriteClosingRecords(recording);
  // Once closed, kpRecEndRecord drops every later record.
  recording->closeState = kpRecordingClosed;
  kpWorld* world = kpGetWorldFromId(recording->worldId);
  // The world is detached only if this recording is still the one attached to it.
  if (world->recording == recording) world->recording = nullptr;
}

kpRecording* AllocateRecording(int capacity) {
  // The zeroed allocation starts every state field cleared; the data buffer itself is not zeroed.
  kpRecording* recording = static_cast<kpRecording*>(kpAllocZero(sizeof(kpRecording)));
  recording->buffer.data = static_cast<uint8_t*>(kpAlloc(uint64_t(capacity)));
  recording->buffer.capacity = capacity;
  recording->mutex = kpCreateMutex();
  return recording;
}

}  // namespace

// ---- Recordings ---------------------------------------------------------------------------

kpRecording* kpCreateRecording(int capacity) { return AllocateRecording(capacity > 0 ? capacity : kDefaultCapacity); }

// A null recording is ignored.
void kpDestroyRecording(kpRecording* recording) {
  if (recording == nullptr) return;
  kpRecBufFree(&recording->buffer);
  kpDestroyMutex(recording->mutex);
  kpFree(recording, sizeof(kpRecording));
}

const void* kpRecording_GetData(const kpRecording* recording) {
  return recording != nullptr ? recording->buffer.data : nullptr;
}

int kpRecording_GetSize(const kpRecording* recording) { return recording != nullptr ? recording->buffer.size : 0; }

// ---- Files --------------------------------------------------------------------------------

bool kpRecording_SaveToFile(const kpRecording* recording, const char* path) {
  // A null recording or path fails without touching the file system.
  if (recording == nullptr || path == nullptr) return false;
  // Replaced whole and durably, so a failed save never leaves a cut stream
  // in place of a good one.
  return plat_file_replace(path, recording->buffer.data, size_t(recording->buffer.size)).result == PLAT_REPLACE_OK;
}

kpRecording* kpCreateRecordingFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  plat_file_bytes bytes;
  // The whole file is read, and files larger than INT32_MAX bytes are refused, so the size fits
  // the buffer's int.
  if (plat_file_read(path, INT32_MAX, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes) != PLAT_READ_OK) return nullptr;
  // A file shorter than the header, or without the magic bytes, gives null.
  if (bytes.size < size_t(kpRecordingHeaderSize) || memcmp(bytes.data.get(), kMagic, 4) != 0) return nullptr;
  // Capacity equals the file size exactly, and the loaded recording is attached to no world.
  kpRecording* recording = AllocateRecording(int(bytes.size));
  memcpy(recording->buffer.data, bytes.data.get(), bytes.size);
  recording->buffer.size = int(bytes.size);
  return recording;
}

// ---- Framing ------------------------------------------------------------------------------

void kpRecBeginRecord(kpRecording* recording, uint8_t kind) {
  // The start is kept so that a failed record can be removed whole.
  recording->openRecordStart = recording->buffer.size;
  kpRecW_U8(&recording->buffer, kind);
  // This is where the length field sits, right after the kind byte.
  recording->openRecordOffset = recording->buffer.size;
  const uint8_t zeros[3] = {};
  kpRecBufAppend(&recording->buffer, zeros, 3);
}

void kpRecEndRecord(kpRecording* recording) {
  kpRecBuf* buffer = &recording->buffer;
  // Example: a record begun at size 100 puts the kind at 100, its length field at offset 101, and
  // the placeholder through 103; with 10 payload bytes the size reaches 114, so the length is 114
  // - 101 - 3 = 10.
  int64_t length = int64_t(buffer->size) - recording->openRecordOffset - 3;
  if (recording->closeState == kpRecordingClosed || buffer->overflowed || length > kpRecordMaxPayload) {
    buffer->size = recording->openRecordStart;
    // Only the first failure on an open stream closes it; later failures just drop their record.
    if (recording->closeState == kpRecordingOpen) CloseAfterFailedRecord(recording);
    return;
  }
  uint8_t* field = buffer->data + recording->openRecordOffset;
  // The 24-bit length is stored least significant byte first.
  field[0] = uint8_t(length & 0xFF);
  field[1] = uint8_t((length >> 8) & 0xFF);
  field[2] = uint8_t((length >> 16) & 0xFF);
}

void kpRecCommitRecord(kpRecording* recording, uint8_t kind, const uint8_t* bytes, int length) {
  kpLockMutex(recording->mutex);
  // The size is checked before anything is appended, so an oversized payload is never copied; the
  // stream still closes as if the record had failed.
  if (length > kpRecordMaxPayload) {
    if (recording->closeState == kpRecordingOpen) CloseAfterFailedRecord(recording);
  } else {
    kpRecBeginRecord(recording, kind);
    kpRecBufAppend(&recording->buffer, bytes, length);
    kpRecEndRecord(recording);
  }
  kpUnlockMutex(recording->mutex);
}

// ---- Attaching ------------------------------------------------------------------------------

namespace {

void StartRecordingIntoBuffer(kpWorld* world, kpRecording* recording) {
  // Every piece of state is reset, so a recording object can be started again and any earlier
  // stream is discarded.
  recording->buffer.size = 0;
  recording->buffer.overflowed = 0;
  recording->openRecordOffset = 0;
  recording->openRecordStart = 0;
  recording->hasBounds = 0;
  recording->closeState = kpRecordingOpen;
  recording->worldId = IdOfWorld(world);

  kpRecBuf image = {};
  // The world is serialized into a separate buffer first, because the header needs the image size.
  kpSerializeWorld(world, &image);
  bool fits = !image.overflowed;
  if (fits) {
    AppendHeader(&recording->buffer, image.size);
    kpRecBufAppend(&recording->buffer, image.data, image.size);
    // The header and image together may still overflow the recording's buffer.
    fits = !recording->buffer.overflowed;
  }
  kpRecBufFree(&image);
  if (!fits) {
    // An image beyond what a stream can hold: the recording stays empty and
    // detached.
    recording->buffer.size = 0;
    recording->buffer.overflowed = 0;
    return;
  }

  // The recording is attached only after the image is in place, so no operation record can come
  // before it.
  world->recording = recording;
  kpAABB box;
  if (kpComputeWorldBounds(world, &box)) kpRecAccumulateBounds(recording, box);
  // The first state hash directly follows the image.
  WriteStateHash(recording, recording->worldId, kpHashWorldState(world));
}

}  // namespace

void kpWorld_StartRecording(kpWorldId worldId, kpRecording* recording) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // A locked world, a null recording, or an already recording world makes the call do nothing.
  if (world->locked || recording == nullptr || world->recording != nullptr) return;
  if (world->preSolveFcn != nullptr || world->preContinuousFcn != nullptr || world->customFilterFcn != nullptr) {
    printf("kpWorld_StartRecording: preSolve and custom filtering are not supported when recording\n");
    return;
  }
  StartRecordingIntoBuffer(world, recording);
}

void kpWorld_StopRecording(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  kpStopRecordingInternal(world);
}

void kpStopRecordingInternal(kpWorld* world) {
  kpRecording* recording = world->recording;
  if (recording == nullptr) return;
  // The world is detached before the closing records are written, so no further operation records
  // follow them.
  world->recording = nullptr;
  WriteClosingRecords(recording);
}

void kpRecAccumulateBounds(kpRecording* recording, kpAABB box) {
  // Each new box is merged into the running union of all boxes seen so far.
  if (recording->hasBounds) {
    kpAABB& b = recording->bounds;
    b.lowerBound = {kpMinFloat(b.lowerBound.x, box.lowerBound.x), kpMinFloat(b.lowerBound.y, box.lowerBound.y)};
    b.upperBound = {kpMaxFloat(b.upperBound.x, box.upperBound.x), kpMaxFloat(b.upperBound.y, box.upperBound.y)};
  } else {
    recording->bounds = box;
  }
  recording->hasBounds = 1;
}

void kpRecWriteStepEnd(kpWorld* world) {
  kpRecording* recording = world->recording;
  // Each step ends with a state hash, after which the step's world bounds are merged in.
  WriteStateHash(recording, IdOfWorld(world), kpHashWorldState(world));
  kpAABB box;
  if (kpComputeWorldBounds(world, &box)) kpRecAccumulateBounds(recording, box);
}
