// Query records: each query builds its record in a private buffer, because
// queries may run on several threads at once, and appends it to the stream
// in one piece under the recording's mutex. The caller's callback sees the
// same arguments and its answer steers the walk exactly as without recording.
#include <cstdint>
#include <cstring>

#include "physics/io/recording.h"
#include "physics/world/world.h"

// The caller's context is kept here so that the trampolines can hand it back to the caller's
// callback. Each query starts with an empty buffer of its own, which kpRecQueryCommit or
// kpRecEndQuery later releases.
void kpRecQueryBegin(kpRecQuery* query, void* userContext) {
  query->userContext = userContext;
  query->buffer = {};
  query->countOffset = 0;
  query->count = 0;
}

// Writes a zero placeholder and returns where it starts, for a value that is known only later.
// With a 20-byte buffer it returns 20 and leaves the size at 24.
int kpRecReserveU32(kpRecBuf* buffer) {
  int offset = buffer->size;
  kpRecW_U32(buffer, 0);
  return offset;
}

void kpRecPatchU32(kpRecBuf* buffer, int offset, uint32_t value) {
  // Ignores a negative offset or one with fewer than 4 bytes after it. The sum is taken in 64 bits
  // so an offset near INT32_MAX cannot wrap. With size 24, offset 20 is patched and offset 21 is
  // skipped.
  if (offset < 0 || int64_t(offset) + 4 > buffer->size) return;
  memcpy(buffer->data + offset, &value, 4);
}

void kpRecQueryCommit(kpRecording* recording, uint8_t kind, kpRecQuery* query) {
  // A builder that passed 2 GiB lost bytes; like any record too long to
  // frame, it closes the stream.
  int length = query->buffer.overflowed ? INT32_MAX : query->buffer.size;
  // The buffer is freed after the commit, whatever the commit did with it.
  kpRecCommitRecord(recording, kind, query->buffer.data, length);
  kpRecBufFree(&query->buffer);
}

// ---- Trampolines ----------------------------------------------------------------------------

bool kpRecOverlapTrampoline(kpShapeId shapeId, void* context) {
  // The caller's callback runs first, so the entry records the answer that is actually returned
  // and that steers the walk. The count includes the call that stopped the walk.
  kpRecQuery* query = static_cast<kpRecQuery*>(context);
  // Casts back to the type that the begin function stored next to this trampoline.
  bool answer = reinterpret_cast<kpOverlapResultFcn*>(query->callback)(shapeId, query->userContext);
  kpRecW_SHAPEID(&query->buffer, shapeId);
  kpRecW_BOOL(&query->buffer, answer);
  query->count += 1;
  return answer;
}

// Records both the fraction offered and the one returned, so a reader can follow each shortening
// or stop of the cast.
float kpRecCastTrampoline(kpShapeId shapeId, kpVec2 point, kpVec2 normal, float fraction, void* context) {
  kpRecQuery* query = static_cast<kpRecQuery*>(context);
  float answer =
      reinterpret_cast<kpCastResultFcn*>(query->callback)(shapeId, point, normal, fraction, query->userContext);
  kpRecW_SHAPEID(&query->buffer, shapeId);
  kpRecW_VEC2(&query->buffer, point);
  kpRecW_VEC2(&query->buffer, normal);
  kpRecW_F32(&query->buffer, fraction);
  kpRecW_F32(&query->buffer, answer);
  query->count += 1;
  return answer;
}

// The plane result is written field by field (normal, offset, point, hit) rather than as raw
// bytes.
bool kpRecPlaneTrampoline(kpShapeId shapeId, const kpPlaneResult* plane, void* context) {
  kpRecQuery* query = static_cast<kpRecQuery*>(context);
  bool answer = reinterpret_cast<kpPlaneResultFcn*>(query->callback)(shapeId, plane, query->userContext);
  kpRecW_SHAPEID(&query->buffer, shapeId);
  kpRecW_VEC2(&query->buffer, plane->plane.normal);
  kpRecW_F32(&query->buffer, plane->plane.offset);
  kpRecW_VEC2(&query->buffer, plane->point);
  kpRecW_BOOL(&query->buffer, plane->hit);
  kpRecW_BOOL(&query->buffer, answer);
  query->count += 1;
  return answer;
}

// ---- Query hooks ----------------------------------------------------------------------------

namespace {

// Starts the builder with the world id and origin; the caller adds its inputs
// and then the count slot.
template <typename Fcn>
kpRecording* BeginQuery(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin, Fcn** fcn,
                        void** context) {
  kpRecording* recording = world->recording;
  // Without a recording, the caller's callback and context are left untouched and the query runs
  // exactly as it would unrecorded.
  if (recording == nullptr) return nullptr;
  // The caller's context must be saved before it is overwritten with the query below.
  kpRecQueryBegin(query, *context);
  // Stored as a generic function pointer; each trampoline casts it back to its own callback type.
  query->callback = reinterpret_cast<void (*)()>(*fcn);
  kpRecW_WORLDID(&query->buffer, worldId);
  kpRecW_POSITION(&query->buffer, origin);
  *context = query;
  return recording;
}

// The count slot follows the inputs, ahead of the per-callback entries, and kpRecEndQuery fills it
// in.
void ReserveCount(kpRecQuery* query) { query->countOffset = kpRecReserveU32(&query->buffer); }

}  // namespace

// Payload order: world id, origin, box, filter, count slot, one entry per callback, then the
// optional tree statistics.
kpRecording* kpRecBeginOverlapAABB(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                   const kpAABB& aabb, const kpQueryFilter& filter, kpOverlapResultFcn** fcn,
                                   void** context) {
  kpRecording* recording = BeginQuery(world, query, worldId, origin, fcn, context);
  if (recording == nullptr) return nullptr;
  kpRecW_AABB(&query->buffer, aabb);
  kpRecW_QUERYFILTER(&query->buffer, filter);
  ReserveCount(query);
  *fcn = kpRecOverlapTrampoline;
  return recording;
}

kpRecording* kpRecBeginOverlapShape(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                    const kpShapeProxy& proxy, const kpQueryFilter& filter, kpOverlapResultFcn** fcn,
                                    void** context) {
  kpRecording* recording = BeginQuery(world, query, worldId, origin, fcn, context);
  if (recording == nullptr) return nullptr;
  kpRecW_SHAPEPROXY(&query->buffer, proxy);
  kpRecW_QUERYFILTER(&query->buffer, filter);
  ReserveCount(query);
  *fcn = kpRecOverlapTrampoline;
  return recording;
}

kpRecording* kpRecBeginCastRay(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin, kpVec2 translation,
                               const kpQueryFilter& filter, kpCastResultFcn** fcn, void** context) {
  kpRecording* recording = BeginQuery(world, query, worldId, origin, fcn, context);
  if (recording == nullptr) return nullptr;
  kpRecW_VEC2(&query->buffer, translation);
  kpRecW_QUERYFILTER(&query->buffer, filter);
  ReserveCount(query);
  *fcn = kpRecCastTrampoline;
  return recording;
}

kpRecording* kpRecBeginCastShape(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                 const kpShapeProxy& proxy, kpVec2 translation, const kpQueryFilter& filter,
                                 kpCastResultFcn** fcn, void** context) {
  kpRecording* recording = BeginQuery(world, query, worldId, origin, fcn, context);
  if (recording == nullptr) return nullptr;
  kpRecW_SHAPEPROXY(&query->buffer, proxy);
  kpRecW_VEC2(&query->buffer, translation);
  kpRecW_QUERYFILTER(&query->buffer, filter);
  ReserveCount(query);
  *fcn = kpRecCastTrampoline;
  return recording;
}

kpRecording* kpRecBeginCollideMover(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                    const kpCapsule& mover, const kpQueryFilter& filter, kpPlaneResultFcn** fcn,
                                    void** context) {
  kpRecording* recording = BeginQuery(world, query, worldId, origin, fcn, context);
  if (recording == nullptr) return nullptr;
  kpRecW_CAPSULE(&query->buffer, mover);
  kpRecW_QUERYFILTER(&query->buffer, filter);
  ReserveCount(query);
  *fcn = kpRecPlaneTrampoline;
  return recording;
}

void kpRecEndQuery(kpWorld* world, kpRecording* recording, uint8_t kind, kpRecQuery* query, const kpTreeStats* stats) {
  if (recording == nullptr) return;
  // A callback may have stopped the recording (or destroyed the world); a
  // record after the stream's end record would corrupt the stream.
  if (world->recording != recording) {
    // The entries gathered so far are dropped unwritten.
    kpRecBufFree(&query->buffer);
    return;
  }
  // The count is fixed only now, because it is the number of callback calls during the walk.
  kpRecPatchU32(&query->buffer, query->countOffset, uint32_t(query->count));
  // Statistics are appended only when given, after all entries, so a reader must know by kind
  // whether they follow.
  if (stats != nullptr) {
    kpRecW_U32(&query->buffer, uint32_t(stats->nodeVisits));
    kpRecW_U32(&query->buffer, uint32_t(stats->leafVisits));
  }
  kpRecQueryCommit(recording, kind, query);
}

// The closest-hit ray cast has no callback to wrap, so the record is written whole after the
// query, result included, in a local buffer.
void kpRecWriteCastRayClosest(kpWorld* world, kpWorldId worldId, kpVec2 origin, kpVec2 translation,
                              const kpQueryFilter& filter, const kpRayResult& result) {
  kpRecording* recording = world->recording;
  if (recording == nullptr) return;
  kpRecBuf b = {};
  kpRecW_WORLDID(&b, worldId);
  kpRecW_POSITION(&b, origin);
  kpRecW_VEC2(&b, translation);
  kpRecW_QUERYFILTER(&b, filter);
  kpRecW_SHAPEID(&b, result.shapeId);
  kpRecW_VEC2(&b, result.point);
  kpRecW_VEC2(&b, result.normal);
  kpRecW_F32(&b, result.fraction);
  kpRecW_U32(&b, uint32_t(result.nodeVisits));
  kpRecW_U32(&b, uint32_t(result.leafVisits));
  kpRecW_BOOL(&b, result.hit);
  kpRecCommitRecord(recording, kpRecordCastRayClosest, b.data, b.size);
  kpRecBufFree(&b);
}

// Only the final fraction is recorded; no per-shape entries are kept.
void kpRecWriteCastMover(kpWorld* world, kpWorldId worldId, kpVec2 origin, const kpCapsule& mover, kpVec2 translation,
                         const kpQueryFilter& filter, float fraction) {
  kpRecording* recording = world->recording;
  if (recording == nullptr) return;
  kpRecBuf b = {};
  kpRecW_WORLDID(&b, worldId);
  kpRecW_POSITION(&b, origin);
  kpRecW_CAPSULE(&b, mover);
  kpRecW_VEC2(&b, translation);
  kpRecW_QUERYFILTER(&b, filter);
  kpRecW_F32(&b, fraction);
  kpRecCommitRecord(recording, kpRecordCastMover, b.data, b.size);
  kpRecBufFree(&b);
}
