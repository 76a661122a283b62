// Internal to the engine; not part of physics/kp.h.
// The recording inside the engine: the stream record, record framing, the
// value encoders, one writer per recorded operation and the builders of query
// records.
//
// An operation records through the hooks below, placed where the convention
// wants them: a setter validates, tests the lock, records, then applies; a
// creator records after creating, with the new id; a destroyer records first.
#pragma once

#include <cstdint>
#include <iterator>

#include "physics/collision.h"
#include "physics/id.h"
#include "physics/joint_api.h"
#include "physics/recording_api.h"
#include "physics/io/recorded_operation_table.h"
#include "physics/io/snapshot.h"
#include "physics/types.h"
#include "physics/world_query_api.h"

struct kpWorld;
struct kpMutex;

// Writes the operation's record when the world records.
#define KP_RECORD(world, Op, ...) \
  do { \
    if ((world)->recording != nullptr) kpRecWrite_##Op((world)->recording, __VA_ARGS__); \
  } while (0)
// The same for a creator, whose record ends with the new id.
#define KP_RECORD_RET(world, Op, ...) \
  do { \
    if ((world)->recording != nullptr) kpRecWriteRet_##Op((world)->recording, __VA_ARGS__); \
  } while (0)

// For operations that do nothing while the world steps but test the lock
// only after a lookup of their own: they record only when not locked.
#define KP_RECORD_UNLESS_LOCKED(world, Op, ...) \
  do { \
    kpWorld* recordWorld = (world); \
    if (!recordWorld->locked) KP_RECORD(recordWorld, Op, __VA_ARGS__); \
  } while (0)
// The same for joint operations. Both need physics/world.h at the call site.
#define KP_RECORD_JOINT(jointId, Op, ...) KP_RECORD_UNLESS_LOCKED(kpGetWorld((jointId).world0), Op, __VA_ARGS__)

// ---- Stream ---------------------------------------------------------------------------------

constexpr uint16_t kpRecordingVersion = 3;
constexpr int kpRecordingHeaderSize = 32;
// The payload length is framed in 24 bits.
constexpr int kpRecordMaxPayload = 0xFFFFFF;

enum kpRecordKind : uint8_t {
  kpRecordEnd = 1,
  kpRecordStateHash = 241,
  kpRecordBounds = 242,
};

enum kpRecordingCloseState : uint8_t {
  kpRecordingOpen = 0,
  kpRecordingClosing = 1,
  kpRecordingClosed = 2,
};

struct kpRecording {
  kpRecBuf buffer;
  int openRecordOffset;  // the length field of the record being written
  kpMutex* mutex;        // held for the whole writing of each record
  kpAABB bounds;         // union of the world boxes seen while recording
  uint8_t hasBounds;
  // The world the stream belongs to, kept so that a record too long to frame
  // can close the stream and detach it from that world.
  kpWorldId worldId;
  int openRecordStart;  // the kind byte of the record being written
  // A closed stream takes no more records: it ends at the last record that
  // could be written faithfully.
  kpRecordingCloseState closeState;
};

// Framing of one record; the caller holds the mutex around the pair.
void kpRecBeginRecord(kpRecording* recording, uint8_t kind);
void kpRecEndRecord(kpRecording* recording);
// Appends one record from a finished payload, under the mutex.
void kpRecCommitRecord(kpRecording* recording, uint8_t kind, const uint8_t* bytes, int length);

// Joins a world box into the recording's bounds.
void kpRecAccumulateBounds(kpRecording* recording, kpAABB box);
// Writes the state hash after a step, then joins the world's bounds.
void kpRecWriteStepEnd(kpWorld* world);
// Detaches the world's recording and ends its stream with the bounds and end
// records; nothing without a recording. Called by stop and by world
// destruction.
void kpStopRecordingInternal(kpWorld* world);

// ---- Value encoders -----------------------------------------------------------------------

void kpRecW_U8(kpRecBuf* b, uint8_t v);
void kpRecW_BOOL(kpRecBuf* b, bool v);
void kpRecW_U16(kpRecBuf* b, uint16_t v);
void kpRecW_U32(kpRecBuf* b, uint32_t v);
void kpRecW_I32(kpRecBuf* b, int32_t v);
void kpRecW_F32(kpRecBuf* b, float v);
void kpRecW_U64(kpRecBuf* b, uint64_t v);
void kpRecW_F64(kpRecBuf* b, double v);
void kpRecW_VEC2(kpRecBuf* b, kpVec2 v);
void kpRecW_POSITION(kpRecBuf* b, kpVec2 v);
void kpRecW_ROT(kpRecBuf* b, kpRot q);
void kpRecW_XF(kpRecBuf* b, kpTransform xf);
void kpRecW_WORLDXF(kpRecBuf* b, kpTransform xf);
void kpRecW_WORLDID(kpRecBuf* b, kpWorldId id);
void kpRecW_BODYID(kpRecBuf* b, kpBodyId id);
void kpRecW_SHAPEID(kpRecBuf* b, kpShapeId id);
void kpRecW_CHAINID(kpRecBuf* b, kpChainId id);
void kpRecW_JOINTID(kpRecBuf* b, kpJointId id);
void kpRecW_CIRCLE(kpRecBuf* b, const kpCircle& circle);
void kpRecW_CAPSULE(kpRecBuf* b, const kpCapsule& capsule);
void kpRecW_SEGMENT(kpRecBuf* b, const kpSegment& segment);
void kpRecW_POLYGON(kpRecBuf* b, const kpPolygon& polygon);
void kpRecW_CHAINSEG(kpRecBuf* b, const kpChainSegment& segment);
void kpRecW_MATERIAL(kpRecBuf* b, const kpSurfaceMaterial& material);
void kpRecW_FILTER(kpRecBuf* b, const kpFilter& filter);
void kpRecW_MASSDATA(kpRecBuf* b, const kpMassData& massData);
void kpRecW_LOCKS(kpRecBuf* b, const kpMotionLocks& locks);
// Null is the length 0xFFFF; longer strings are cut to 65534 bytes.
void kpRecW_STR(kpRecBuf* b, const char* text);
void kpRecW_AABB(kpRecBuf* b, const kpAABB& box);
void kpRecW_QUERYFILTER(kpRecBuf* b, const kpQueryFilter& filter);
// The count is clamped to 0..8.
void kpRecW_SHAPEPROXY(kpRecBuf* b, const kpShapeProxy& proxy);
void kpRecW_BODYDEF(kpRecBuf* b, const kpBodyDef& def);
void kpRecW_SHAPEDEF(kpRecBuf* b, const kpShapeDef& def);
void kpRecW_CHAINDEF(kpRecBuf* b, const kpChainDef& def);
void kpRecW_EXPLOSIONDEF(kpRecBuf* b, const kpExplosionDef& def);
void kpRecW_JointBase(kpRecBuf* b, const kpJointDef& def);
void kpRecW_DISTANCEJOINTDEF(kpRecBuf* b, const kpDistanceJointDef& def);
void kpRecW_FILTERJOINTDEF(kpRecBuf* b, const kpFilterJointDef& def);
void kpRecW_MOTORJOINTDEF(kpRecBuf* b, const kpMotorJointDef& def);
void kpRecW_MOVERJOINTDEF(kpRecBuf* b, const kpMoverJointDef& def);
void kpRecW_POGOJOINTDEF(kpRecBuf* b, const kpPogoJointDef& def);
void kpRecW_PRISMATICJOINTDEF(kpRecBuf* b, const kpPrismaticJointDef& def);
void kpRecW_REVOLUTEJOINTDEF(kpRecBuf* b, const kpRevoluteJointDef& def);
void kpRecW_WELDJOINTDEF(kpRecBuf* b, const kpWeldJointDef& def);
void kpRecW_WHEELJOINTDEF(kpRecBuf* b, const kpWheelJointDef& def);

// ---- Operation writers ----------------------------------------------------------------------

#define KP_UNPAREN(...) __VA_ARGS__

// The kind byte of each recorded operation's record.
enum kpRecordedOp : uint8_t {
#define KP_OP_CODE(code, name, params, values) kpOp##name = (code),
  KP_RECORDED_OPERATIONS(KP_OP_CODE, KP_OP_CODE)
#undef KP_OP_CODE
};

// One complete record each, written under the recording's mutex.
#define KP_OP_DECLARE(code, name, params, values) void kpRecWrite_##name(kpRecording* r, KP_UNPAREN params);
#define KP_OP_DECLARE_RET(code, name, params, values) void kpRecWriteRet_##name(kpRecording* r, KP_UNPAREN params);
KP_RECORDED_OPERATIONS(KP_OP_DECLARE, KP_OP_DECLARE_RET)
#undef KP_OP_DECLARE
#undef KP_OP_DECLARE_RET

// ---- Query records ------------------------------------------------------------------------

enum kpQueryRecordKind : uint8_t {
  kpRecordOverlapAABB = 224,
  kpRecordOverlapShape = 225,
  kpRecordCastRay = 226,
  kpRecordCastShape = 227,
  kpRecordCollideMover = 228,
  kpRecordCastRayClosest = 229,
  kpRecordCastMover = 230,
};

// Every kind byte a stream can hold: the operations', then the stream's own
// and the queries'.
// clang-format off
inline constexpr uint8_t kpRecordKinds[] = {
#define KP_OP_KIND(code, ...) code,
  KP_RECORDED_OPERATIONS(KP_OP_KIND, KP_OP_KIND)
#undef KP_OP_KIND
  kpRecordEnd, kpRecordStateHash, kpRecordBounds,
  kpRecordOverlapAABB, kpRecordOverlapShape, kpRecordCastRay, kpRecordCastShape,
  kpRecordCollideMover, kpRecordCastRayClosest, kpRecordCastMover,
};
// clang-format on

constexpr bool kpKindsAreUnique() {
  for (size_t i = 0; i < std::size(kpRecordKinds); ++i) {
    for (size_t j = i + 1; j < std::size(kpRecordKinds); ++j) {
      if (kpRecordKinds[i] == kpRecordKinds[j]) return false;
    }
  }
  return true;
}
// A reader tells records apart by this byte alone.
static_assert(kpKindsAreUnique(), "two records share a kind byte");

// One query's record, built privately (queries may run on several threads)
// and appended to the stream in one piece.
struct kpRecQuery {
  void (*callback)();  // the caller's result callback, cast back by its trampoline
  void* userContext;   // the caller's context
  kpRecBuf buffer;
  int countOffset;  // offset of the result count in buffer
  int count;        // results seen so far
};

// Clears the builder and keeps the context; the caller stores its callback.
void kpRecQueryBegin(kpRecQuery* query, void* userContext);
// Appends a zero U32 and returns its offset.
int kpRecReserveU32(kpRecBuf* buffer);
void kpRecPatchU32(kpRecBuf* buffer, int offset, uint32_t value);
// Appends the builder's bytes as one record and frees them.
void kpRecQueryCommit(kpRecording* recording, uint8_t kind, kpRecQuery* query);

// Passed to the tree walk in place of the caller's callback, with the builder
// as context: each calls the caller's callback first, then appends the result
// and the answer, and returns the answer unchanged.
bool kpRecOverlapTrampoline(kpShapeId shapeId, void* context);
float kpRecCastTrampoline(kpShapeId shapeId, kpVec2 point, kpVec2 normal, float fraction, void* context);
bool kpRecPlaneTrampoline(kpShapeId shapeId, const kpPlaneResult* plane, void* context);

// Query hooks. When the world records, a begin hook writes the inputs into the
// builder and swaps the caller's callback and context for the trampoline and
// the builder; it returns the recording, else null. The end hook then writes
// the result count and the tree statistics (none for the mover) and commits,
// unless a callback detached the recording meanwhile.
kpRecording* kpRecBeginOverlapAABB(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                   const kpAABB& aabb, const kpQueryFilter& filter, kpOverlapResultFcn** fcn,
                                   void** context);
kpRecording* kpRecBeginOverlapShape(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                    const kpShapeProxy& proxy, const kpQueryFilter& filter, kpOverlapResultFcn** fcn,
                                    void** context);
kpRecording* kpRecBeginCastRay(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin, kpVec2 translation,
                               const kpQueryFilter& filter, kpCastResultFcn** fcn, void** context);
kpRecording* kpRecBeginCastShape(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                 const kpShapeProxy& proxy, kpVec2 translation, const kpQueryFilter& filter,
                                 kpCastResultFcn** fcn, void** context);
kpRecording* kpRecBeginCollideMover(kpWorld* world, kpRecQuery* query, kpWorldId worldId, kpVec2 origin,
                                    const kpCapsule& mover, const kpQueryFilter& filter, kpPlaneResultFcn** fcn,
                                    void** context);
// Null recording: nothing. Null stats: no statistics (the mover collision).
void kpRecEndQuery(kpWorld* world, kpRecording* recording, uint8_t kind, kpRecQuery* query, const kpTreeStats* stats);

// The queries without callbacks record after they ran.
void kpRecWriteCastRayClosest(kpWorld* world, kpWorldId worldId, kpVec2 origin, kpVec2 translation,
                              const kpQueryFilter& filter, const kpRayResult& result);
void kpRecWriteCastMover(kpWorld* world, kpWorldId worldId, kpVec2 origin, const kpCapsule& mover, kpVec2 translation,
                         const kpQueryFilter& filter, float fraction);
