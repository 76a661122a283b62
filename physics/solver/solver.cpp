#include "physics/solver/solver.h"

#include <xmmintrin.h>
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/collision/dynamic_tree_internal.h"
#include "physics/solver/contact_solver.h"
#include "physics/world/continuous.h"
#include "physics/world/island.h"
#include "physics/joints/joint.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/shape.h"
#include "physics/world/solver_set.h"
#include "physics/core/task.h"
#include "physics/timer.h"
#include "physics/core/threading.h"
#include "physics/world/world.h"

namespace {

constexpr uint64_t kSyncDone = ~uint64_t(0);
constexpr uint8_t kNoColor = 0xFF;

// A published stage: the publication number above the stage index.
inline uint64_t MakeSyncBits(uint64_t publication, int stage) { return publication << 8 | uint64_t(stage); }
inline uint64_t PublicationOf(uint64_t bits) { return bits >> 8; }
inline int StageOf(uint64_t bits) { return int(bits & 0xFF); }

struct WorkerContext {
  kpStepContext* context;
  int workerIndex;
};

// ---- Integrators ----------------------------------------------------------------------------

void IntegrateVelocities(kpStepContext* context, int startIndex, int endIndex) {
  kpVelocityTerms* terms = context->velocityTerms;
  if (context->subStep == 0) {
    kpVec2 g = context->world->gravity;
    float h = context->h;
    const kpBodySim* sims = context->sims;
    for (int i = startIndex; i < endIndex; ++i) {
      const kpBodySim* s = sims + i;
      float gravityFactor = s->invMass > 0.0f ? h * s->gravityScale : 0.0f;
      float massFactor = s->invMass * h;
      kpVelocityTerms* t = terms + i;
      float linearDamping = 1.0f / (1.0f + h * s->linearDamping);
      t->added[0] = massFactor * s->force.x + gravityFactor * g.x;
      t->added[1] = massFactor * s->force.y + gravityFactor * g.y;
      t->added[2] = (s->invInertia * h) * s->torque;
      t->added[3] = 0.0f;
      t->kept[0] = linearDamping;
      t->kept[1] = linearDamping;
      t->kept[2] = 1.0f / (1.0f + h * s->angularDamping);
      t->kept[3] = 0.0f;
    }
  }
  // v = added + kept v for the three velocity floats at once; the flag word
  // that follows them is masked out of the arithmetic and never written.
  static_assert(offsetof(kpBodyState, angularVelocity) == 8 && offsetof(kpBodyState, flags) == 12);
  const __m128 velocityLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  kpBodyState* states = context->states;
  for (int i = startIndex; i < endIndex; ++i) {
    const kpVelocityTerms* t = terms + i;
    kpBodyState* state = states + i;
    __m128 v = _mm_and_ps(_mm_loadu_ps(&state->linearVelocity.x), velocityLanes);
    v = _mm_add_ps(_mm_loadu_ps(t->added), _mm_mul_ps(_mm_loadu_ps(t->kept), v));
    _mm_storel_pi(reinterpret_cast<__m64*>(&state->linearVelocity), v);
    _mm_store_ss(&state->angularVelocity, _mm_movehl_ps(v, v));
  }
}

struct PositionLimits {
  float h;
  float maxLinearSpeed;
  float maxLinearSquared;
  float maxAngularSpeed;  // the whole step's rate, not the sub-step's
  float maxAngularSquared;
};

void IntegratePosition(kpBodyState* t, const PositionLimits& l) {
  kpVec2 v = t->linearVelocity;
  float w = t->angularVelocity;
  if ((t->flags & kp_lockLinearX) != 0) v.x = 0.0f;
  if ((t->flags & kp_lockLinearY) != 0) v.y = 0.0f;
  if ((t->flags & kp_lockAngularZ) != 0) w = 0.0f;

  float speedSquared = v.x * v.x + v.y * v.y;
  if (speedSquared > l.maxLinearSquared) {
    float ratio = l.maxLinearSpeed / kpSqrt(speedSquared);
    v.x = v.x * ratio;
    v.y = v.y * ratio;
    t->flags |= kp_isSpeedCapped;
  }
  if ((t->flags & kp_lockAngularZ) == 0 && w * w > l.maxAngularSquared && (t->flags & kp_allowFastRotation) == 0) {
    float ratio = l.maxAngularSpeed / kpAbsFloat(w);
    w = w * ratio;
    t->flags |= kp_isSpeedCapped;
  }

  float h = l.h;
  t->linearVelocity = v;
  t->angularVelocity = w;
  t->deltaPosition.x = t->deltaPosition.x + h * v.x;
  t->deltaPosition.y = t->deltaPosition.y + h * v.y;
  float hw = h * w;
  kpRot q = t->deltaRotation;
  kpRot q2 = {q.c - hw * q.s, q.s + hw * q.c};
  float length = kpSqrt(q2.s * q2.s + q2.c * q2.c);
  float invLength = length > 0.0f ? 1.0f / length : 0.0f;
  t->deltaRotation = {q2.c * invLength, q2.s * invLength};
}

// Rows of four floats from four states at `offset`, transposed, and back.
inline void LoadLanes(const kpBodyState* t, int offset, __m128& x0, __m128& x1, __m128& x2, __m128& x3) {
  x0 = _mm_loadu_ps(&t[0].linearVelocity.x + offset);
  x1 = _mm_loadu_ps(&t[1].linearVelocity.x + offset);
  x2 = _mm_loadu_ps(&t[2].linearVelocity.x + offset);
  x3 = _mm_loadu_ps(&t[3].linearVelocity.x + offset);
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
}
inline void StoreLanes(kpBodyState* t, int offset, __m128 x0, __m128 x1, __m128 x2, __m128 x3) {
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
  _mm_storeu_ps(&t[0].linearVelocity.x + offset, x0);
  _mm_storeu_ps(&t[1].linearVelocity.x + offset, x1);
  _mm_storeu_ps(&t[2].linearVelocity.x + offset, x2);
  _mm_storeu_ps(&t[3].linearVelocity.x + offset, x3);
}

// IntegratePosition for four bodies in SSE lanes: each lane does exactly the
// operations above, and where the scalar form branches a lane selects by
// mask. The sign-bit |w| equals the test's wherever a cap divides by it (w
// is then neither 0 nor NaN).
void IntegratePositions4(kpBodyState* t, const PositionLimits& l) {
  static_assert(offsetof(kpBodyState, flags) == 12 && offsetof(kpBodyState, deltaPosition) == 16);
  __m128 vx, vy, w, flagBits, dpx, dpy, qc, qs;
  LoadLanes(t, 0, vx, vy, w, flagBits);
  LoadLanes(t, 4, dpx, dpy, qc, qs);
  __m128i flags = _mm_castps_si128(flagBits);
  auto has = [flags](uint32_t bit) {
    __m128i b = _mm_set1_epi32(int(bit));
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(flags, b), b));
  };
  auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };

  __m128 lockZ = has(kp_lockAngularZ);
  vx = _mm_andnot_ps(has(kp_lockLinearX), vx);
  vy = _mm_andnot_ps(has(kp_lockLinearY), vy);
  w = _mm_andnot_ps(lockZ, w);

  // A cap is rare: its square root and divisions, which would otherwise sit
  // in every lane's chain, run only when some lane needs them.
  __m128 speedSquared = _mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy));
  __m128 linearCap = _mm_cmpgt_ps(speedSquared, _mm_set1_ps(l.maxLinearSquared));
  if (_mm_movemask_ps(linearCap) != 0) {
    __m128 ratio = _mm_div_ps(_mm_set1_ps(l.maxLinearSpeed), _mm_sqrt_ps(speedSquared));
    vx = select(linearCap, _mm_mul_ps(vx, ratio), vx);
    vy = select(linearCap, _mm_mul_ps(vy, ratio), vy);
  }

  __m128 angularCap = _mm_andnot_ps(_mm_or_ps(lockZ, has(kp_allowFastRotation)),
                                    _mm_cmpgt_ps(_mm_mul_ps(w, w), _mm_set1_ps(l.maxAngularSquared)));
  if (_mm_movemask_ps(angularCap) != 0) {
    __m128 absW = _mm_andnot_ps(_mm_set1_ps(-0.0f), w);
    w = select(angularCap, _mm_mul_ps(w, _mm_div_ps(_mm_set1_ps(l.maxAngularSpeed), absW)), w);
  }
  __m128i capped = _mm_and_si128(_mm_castps_si128(_mm_or_ps(linearCap, angularCap)), _mm_set1_epi32(kp_isSpeedCapped));
  flagBits = _mm_castsi128_ps(_mm_or_si128(flags, capped));

  __m128 h = _mm_set1_ps(l.h);
  dpx = _mm_add_ps(dpx, _mm_mul_ps(h, vx));
  dpy = _mm_add_ps(dpy, _mm_mul_ps(h, vy));
  __m128 hw = _mm_mul_ps(h, w);
  __m128 q2c = _mm_sub_ps(qc, _mm_mul_ps(hw, qs));
  __m128 q2s = _mm_add_ps(qs, _mm_mul_ps(hw, qc));
  __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(q2s, q2s), _mm_mul_ps(q2c, q2c)));
  __m128 invLength =
      select(_mm_cmpgt_ps(length, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), length), _mm_setzero_ps());
  qc = _mm_mul_ps(q2c, invLength);
  qs = _mm_mul_ps(q2s, invLength);

  StoreLanes(t, 0, vx, vy, w, flagBits);
  StoreLanes(t, 4, dpx, dpy, qc, qs);
}

void IntegratePositions(kpStepContext* context, int startIndex, int endIndex) {
  PositionLimits l;
  l.h = context->h;
  l.maxLinearSpeed = context->maxLinearSpeed;
  l.maxAngularSpeed = (0.25f * kpPi) * context->inv_dt;
  l.maxLinearSquared = l.maxLinearSpeed * l.maxLinearSpeed;
  l.maxAngularSquared = l.maxAngularSpeed * l.maxAngularSpeed;
  kpBodyState* states = context->states;
  int i = startIndex;
  for (; i + 4 <= endIndex; i += 4) IntegratePositions4(states + i, l);
  for (; i < endIndex; ++i) IntegratePosition(states + i, l);
}

// ---- The stage table --------------------------------------------------------------------------
//
// Where each stage sits among a step's stage records: the two prepare stages,
// the velocity integration, a warm start and a solve per active colour, the
// position integration, a relax and a restitution per active colour, and the
// store. The set-up and the main worker both index the records through it.

struct StageTable {
  int prepareJoints;
  int prepareContacts;
  int integrateVelocities;
  int warmStart;  // the first of one per colour, as are solve, relax and restitution
  int solve;
  int integratePositions;
  int relax;
  int restitution;
  int store;
  int count;
};

constexpr StageTable MakeStageTable(int colorCount) {
  StageTable table = {};
  table.prepareJoints = 0;
  table.prepareContacts = 1;
  table.integrateVelocities = 2;
  table.warmStart = 3;
  table.solve = table.warmStart + colorCount;
  table.integratePositions = table.solve + colorCount;
  table.relax = table.integratePositions + 1;
  table.restitution = table.relax + colorCount;
  table.store = table.restitution + colorCount;
  table.count = table.store + 1;
  return table;
}
static_assert(MakeStageTable(2).store == 12 && MakeStageTable(2).count == 13);

// ---- Stages -----------------------------------------------------------------------------------

void ExecuteBlock(int stageType, kpStepContext* context, kpSolverBlock* block, int workerIndex) {
  int start = block->startIndex;
  int end = start + block->count;
  bool contactBlock = block->blockType == kp_graphContactBlock;
  switch (stageType) {
    case kp_stagePrepareJoints:
      kpPrepareJointsTask(block, context);
      break;
    case kp_stagePrepareContacts:
      kpPrepareContacts_Wide(block, context);
      break;
    case kp_stageIntegrateVelocities:
      IntegrateVelocities(context, start, end);
      break;
    case kp_stageWarmStart:
      if (contactBlock) {
        kpWarmStartContacts_Wide(block, context);
      } else {
        kpWarmStartJointsTask(block, context);
      }
      break;
    case kp_stageSolve:
      if (contactBlock) {
        kpPushContacts_Wide(block, context);
      } else {
        kpSolveJointsTask(block, context, true, workerIndex);
      }
      break;
    case kp_stageIntegratePositions:
      IntegratePositions(context, start, end);
      break;
    case kp_stageRelax:
      if (contactBlock) {
        kpSolveContacts_Wide(block, context);
      } else {
        kpSolveJointsTask(block, context, false, workerIndex);
      }
      break;
    case kp_stageRestitution:
      if (contactBlock) kpApplyRestitution_Wide(block, context);
      break;
    case kp_stageStoreImpulses:
      kpStoreImpulses_Wide(block, context, workerIndex);
      break;
    default:
      break;
  }
}

// ---- Sharing a stage -------------------------------------------------------------------------
//
// The blocks of a shared stage are cut into one chunk per taking part worker
// (worker w's chunk starts at w * (n / m) + min(w, n mod m)). A worker claims
// its own chunk from the front and then steals from the back of the others'.
// A chunk's unclaimed blocks [front, back) live in one word on a cache line of
// its own, stamped with the publication of the stage they belong to: claiming
// one's own blocks stays in one's own cache, and a thief reads one line per
// chunk rather than one per block. Every block still runs exactly once per
// publication, and no result depends on who ran it.

int ChunkStart(int chunk, int blockCount, int workerCount) {
  return chunk * (blockCount / workerCount) + kpMinInt(chunk, blockCount % workerCount);
}

inline uint64_t MakeCursor(uint64_t publication, int front, int back) {
  return publication << 24 | uint64_t(front) << 12 | uint64_t(back);
}

// Claims a block of the chunk from its front or its back; -1 when the chunk
// is used up or a later publication has replaced this stage (a late worker
// must then leave the cursor alone).
int ClaimBlock(std::atomic<uint64_t>& cursor, uint64_t publication, int start, int end, bool fromFront) {
  uint64_t bits = cursor.load();
  for (;;) {
    uint64_t stamp = bits >> 24;
    if (stamp > publication) return -1;
    int front = start, back = end;
    if (stamp == publication) {
      front = int(bits >> 12 & 0xFFF);
      back = int(bits & 0xFFF);
    }
    if (front >= back) return -1;
    uint64_t next = fromFront ? MakeCursor(publication, front + 1, back) : MakeCursor(publication, front, back - 1);
    if (cursor.compare_exchange_weak(bits, next)) return fromFront ? front : back - 1;
  }
}

// Runs the blocks worker w claims in this publication of the stage; returns
// how many. A secondary worker reports its count after every block, so the
// main worker sees the stage done as soon as its last block is, not when
// every worker has finished looking for more.
int ExecuteStage(kpSolverStageRecord* stage, kpStepContext* context, uint64_t publication, int workerIndex) {
  int blockCount = stage->blockCount;
  int workerCount = stage->workerCount;
  int executed = 0;
  for (int k = 0; k < workerCount; ++k) {
    int chunk = (workerIndex + k) % workerCount;
    int start = ChunkStart(chunk, blockCount, workerCount);
    int end = ChunkStart(chunk + 1, blockCount, workerCount);
    std::atomic<uint64_t>& cursor = context->stageCursors[chunk].bits;
    for (;;) {
      int index = ClaimBlock(cursor, publication, start, end, k == 0);
      if (index < 0) break;
      ExecuteBlock(stage->type, context, stage->blocks + index, workerIndex);
      executed += 1;
      if (workerIndex != 0) context->stageReports[workerIndex].bits.store(publication << 24 | uint64_t(executed));
    }
  }
  return executed;
}

// The blocks of this publication run so far, by the main worker's count and
// the secondary workers' reports. A report with an older stamp is from an
// earlier stage: that worker has run none of this one yet.
int CountExecuted(const kpStepContext* context, uint64_t publication, int workerCount, int mainExecuted) {
  int executed = mainExecuted;
  for (int w = 1; w < workerCount; ++w) {
    uint64_t bits = context->stageReports[w].bits.load();
    if (bits >> 24 == publication) executed += int(bits & 0xFFFFFF);
  }
  return executed;
}

// Runs a stage from the main worker and returns when every block is done. A
// stage taken by the main worker alone is run here unpublished.
void ExecuteMainStage(kpStepContext* context, int stageIndex) {
  kpSolverStageRecord* stage = context->stages + stageIndex;
  int blockCount = stage->blockCount;
  if (stage->workerCount == 1) {
    for (int i = 0; i < blockCount; ++i) ExecuteBlock(stage->type, context, stage->blocks + i, 0);
    return;
  }
  uint64_t publication = ++context->publicationCount;
  context->syncBits.exchange(MakeSyncBits(publication, stageIndex));
  int mainExecuted = ExecuteStage(stage, context, publication, 0);
  // A block still running belongs to a worker that may have lost its
  // processor; a long wait yields so it can get one back.
  kpSpinWait spin;
  while (CountExecuted(context, publication, stage->workerCount, mainExecuted) != blockCount) spin.Wait();
}

// The most workers any of stages [first, end) takes.
int MaxStageWorkerCount(const kpSolverStageRecord* stages, int first, int end) {
  int count = 1;
  for (int i = first; i < end; ++i) count = kpMaxInt(count, stages[i].workerCount);
  return count;
}

void MainWorker(kpStepContext* context) {
  kpWorld* world = context->world;
  kpProfile& profile = world->profile;
  const kpSolverStageRecord* stages = context->stages;
  int S = context->subStepCount;
  int K = context->activeColorCount;
  const StageTable table = MakeStageTable(K);
  uint64_t ticks = kpGetTicks();

  ExecuteMainStage(context, table.prepareJoints);
  ExecuteMainStage(context, table.prepareContacts);
  kpPrepareJoints_Overflow(context);
  kpPrepareContacts_Overflow(context);
  profile.prepareConstraints += kpGetMillisecondsAndReset(&ticks);

  // Workers that no stage still to come takes leave, so that the end of the
  // solve does not wait for them to notice it.
  int iterations = world->restitutionIterations;
  bool restitutes = iterations > 0 && context->enableRestitution.load() != 0;
  int restitutionEnd = restitutes ? table.store : table.restitution;
  int afterSubSteps =
      kpMaxInt(MaxStageWorkerCount(stages, table.restitution, restitutionEnd), stages[table.store].workerCount);
  context->workerLimit.store(
      kpMaxInt(MaxStageWorkerCount(stages, table.integrateVelocities, table.restitution), afterSubSteps));

  for (int k = 0; k < S; ++k) {
    context->subStep = k;
    ExecuteMainStage(context, table.integrateVelocities);
    profile.integrateVelocities += kpGetMillisecondsAndReset(&ticks);

    kpWarmStartJoints_Overflow(context);
    kpWarmStartContacts_Overflow(context);
    for (int i = 0; i < K; ++i) ExecuteMainStage(context, table.warmStart + i);
    profile.warmStart += kpGetMillisecondsAndReset(&ticks);

    kpSolveJoints_Overflow(context, true);
    kpPushContacts_Overflow(context);
    for (int i = 0; i < K; ++i) ExecuteMainStage(context, table.solve + i);
    profile.solveImpulses += kpGetMillisecondsAndReset(&ticks);

    ExecuteMainStage(context, table.integratePositions);
    profile.integratePositions += kpGetMillisecondsAndReset(&ticks);

    kpSolveJoints_Overflow(context, false);
    kpSolveContacts_Overflow(context);
    for (int i = 0; i < K; ++i) ExecuteMainStage(context, table.relax + i);
    profile.relaxImpulses += kpGetMillisecondsAndReset(&ticks);
  }
  context->workerLimit.store(afterSubSteps);

  if (restitutes) {
    for (int p = 0; p < iterations; ++p) {
      kpApplyRestitution_Overflow(context);
      for (int i = 0; i < K; ++i) ExecuteMainStage(context, table.restitution + i);
    }
  }
  profile.applyRestitution += kpGetMillisecondsAndReset(&ticks);
  context->workerLimit.store(stages[table.store].workerCount);

  kpStoreImpulses_Overflow(context);
  ExecuteMainStage(context, table.store);
  profile.storeImpulses += kpGetMillisecondsAndReset(&ticks);

  context->syncBits.exchange(kSyncDone);
}

// Run once per worker index. Worker 0's first invocation becomes the main
// worker; the others follow the published stages until the main worker is
// done or no stage still to come takes them.
void SolverTask(void* taskContext) {
  WorkerContext* worker = static_cast<WorkerContext*>(taskContext);
  kpStepContext* context = worker->context;
  int workerIndex = worker->workerIndex;

  if (workerIndex == 0) {
    int expected = 0;
    if (!context->mainClaimed.compare_exchange_strong(expected, 1)) return;
    MainWorker(context);
    return;
  }

  // Stages follow each other within microseconds, so the wait for the next
  // one spins on pause hints and yields only when it grows long (the main
  // worker is in the serial overflow passes or has lost its processor).
  uint64_t last = 0;
  for (;;) {
    uint64_t bits = context->syncBits.load();
    kpSpinWait spin;
    while (bits == last) {
      if (workerIndex >= context->workerLimit.load()) return;
      spin.Wait();
      bits = context->syncBits.load();
    }
    if (bits == kSyncDone) return;
    kpSolverStageRecord* stage = context->stages + StageOf(bits);
    if (workerIndex < stage->workerCount) ExecuteStage(stage, context, PublicationOf(bits), workerIndex);
    last = bits;
  }
}

void SplitIslandTask(void* taskContext) { kpSplitIslandTask(static_cast<kpWorld*>(taskContext)); }

int DivideUp(int a, int b) { return (a + b - 1) / b; }

void FillBlocks(kpSolverBlock* blocks, int blockCount, int blockSize, int itemCount, uint8_t type, uint8_t color) {
  for (int i = 0; i < blockCount; ++i) {
    kpSolverBlock* block = blocks + i;
    block->startIndex = i * blockSize;
    block->count = int16_t(kpMinInt(blockSize, itemCount - i * blockSize));
    block->blockType = type;
    block->colorIndex = color;
  }
}

// ---- Finalizing -------------------------------------------------------------------------------

// The fewest bodies a finalize task takes.
constexpr int kFinalizeMinRange = 64;

bool FatBoxHolds(const kpAABB& fat, const kpAABB& box) {
  return !(box.lowerBound.x < fat.lowerBound.x || box.lowerBound.y < fat.lowerBound.y ||
           fat.upperBound.x < box.upperBound.x || fat.upperBound.y < box.upperBound.y);
}

void FinalizeBodiesTask(int startIndex, int endIndex, int workerIndex, void* stepContext) {
  kpStepContext* context = static_cast<kpStepContext*>(stepContext);
  kpWorld* world = context->world;
  kpTaskContext* worker = world->taskContexts.data + workerIndex;
  kpBodyState* states = context->states;
  kpBodySim* sims = context->sims;
  kpBodyMoveEvent* moveEvents = world->bodyMoveEvents.data;
  bool enableSleep = world->enableSleep;
  bool enableContinuous = world->enableContinuous;
  float dt = context->dt;
  float inv_dt = context->inv_dt;
  float speculativeDistance = kpSpeculativeDistance();
  uint16_t worldId = world->worldId;
  bool shared = context->sharedFinalize;
  kpCollideBody* collideBodies = world->awakeCollideBodies.data;

  for (int i = startIndex; i < endIndex; ++i) {
    kpBodyState* t = states + i;
    kpBodySim* s = sims + i;
    kpBody* b = world->bodies.data + s->bodyId;

    kpVec2 v = t->linearVelocity;
    float w = t->angularVelocity;
    // A blow-up is reported once, in the step it happens: from the next step
    // on the body's position is no longer finite either, and the body stays
    // quiet until it is set right again.
    if (!(kpIsValidFloat(v.x) && kpIsValidFloat(v.y) && kpIsValidFloat(w)) && kpIsValidVec2(s->center) &&
        kpIsValidFloat(s->transform.q.c) && kpIsValidFloat(s->transform.q.s)) {
      kpLog("unstable: %s\n", b->name);
    }

    kpVec2 dp = t->deltaPosition;
    kpVec2 center = {s->center.x + dp.x, s->center.y + dp.y};

    kpRot q = s->transform.q;
    kpRot dq = t->deltaRotation;
    float c = q.c * dq.c - q.s * dq.s;
    float sn = q.s * dq.c + q.c * dq.s;
    float length = kpSqrt(sn * sn + c * c);
    float invLength = length > 0.0f ? 1.0f / length : 0.0f;
    kpRot qn = {c * invLength, sn * invLength};

    // speed - w m for w < 0 and speed + m w otherwise is speed + m |w|: the
    // same sum, since subtracting adds the negation. |w| clears the sign bit
    // rather than testing it, which a tumbling body flips at random; that
    // differs from the test only for -0 (the sums come out equal: speed is
    // never -0) and NaN (which only meets comparisons below).
    float maxExtent = s->maxExtent;
    float speed = kpSqrt(v.x * v.x + v.y * v.y);
    float spin = maxExtent * __builtin_fabsf(w);
    float sleepVelocity = speed + spin;
    float positionMotion = spin + kpSqrt(dp.x * dp.x + dp.y * dp.y);

    t->deltaPosition = {0.0f, 0.0f};
    t->deltaRotation = {1.0f, 0.0f};

    // Built in registers and written to the sim and the event from there:
    // reading the sim's transform back right after its fields were stored
    // would stall.
    kpVec2 lc = s->localCenter;
    kpTransform transform = {{center.x - (lc.x * qn.c - lc.y * qn.s), center.y - (lc.x * qn.s + lc.y * qn.c)}, qn};
    s->center = center;
    s->transform = transform;

    b->bodyMoveIndex = i;
    kpBodyMoveEvent* event = moveEvents + i;
    event->userData = b->userData;
    event->transform = transform;
    event->bodyId = {b->id + 1, worldId, b->generation};
    event->fellAsleep = false;

    s->flags &= ~uint32_t(kp_isFast | kp_isSpeedCapped | kp_hadTimeOfImpact);
    b->flags &= ~uint32_t(kp_isSpeedCapped | kp_hadTimeOfImpact);
    b->flags |= t->flags & kp_isSpeedCapped;
    t->flags &= ~uint32_t(kp_isSpeedCapped | kp_hadTimeOfImpact);
    s->force = {0.0f, 0.0f};
    s->torque = 0.0f;

    // Islands matter only to the sleep pass, which a world without sleep
    // skips: its bodies leave the island records alone. Every awake body has
    // an island; the guard keeps a body without one from indexing the island
    // array at -1.
    kpIsland* island = enableSleep && b->islandId != KP_NULL_INDEX ? world->islands.data + b->islandId : nullptr;
    uint32_t islandBit = island != nullptr ? uint32_t(island->localIndex) : 0;
    if (enableSleep && (b->flags & kp_enableSleepFlag) != 0 &&
        kpMaxFloat(sleepVelocity, 0.5f * inv_dt * positionMotion) <= b->sleepThreshold) {
      s->center0 = center;
      s->rotation0 = qn;
      b->sleepTime = dt + b->sleepTime;
      if (island != nullptr && b->sleepTime < 0.5f) {
        kpSetBit(&worker->awakeIslandBitSet, islandBit);
      } else if (island != nullptr && island->constraintRemoveCount > 0) {
        if (b->sleepTime > worker->splitSleepTime ||
            (b->sleepTime == worker->splitSleepTime && b->islandId > worker->splitIslandId)) {
          worker->splitIslandId = b->islandId;
          worker->splitSleepTime = b->sleepTime;
        }
      }
    } else {
      b->sleepTime = 0.0f;
      if (b->type == kpDynamicBody && enableContinuous &&
          kpMaxFloat(positionMotion, sleepVelocity * dt) > s->minExtent * b->safetyFactor) {
        s->flags |= kp_isFast;
        if ((s->flags & kp_isBullet) != 0) {
          int slot = context->bulletBodyCount.fetch_add(1);
          context->bulletBodies[slot] = i;
        } else {
          kpSolveContinuous(world, i, worker, dt, shared);
        }
      } else {
        s->center0 = center;
        s->rotation0 = qn;
      }
      if (island != nullptr) kpSetBit(&worker->awakeIslandBitSet, islandBit);
    }

    // After the sweep, which may have moved the body back.
    kpWriteCollideBody(collideBodies + i, *s);

    // A fast body's boxes were handled by its sweep.
    if ((s->flags & kp_isFast) != 0) continue;
    for (int shapeId = b->headShapeId; shapeId != KP_NULL_INDEX;) {
      kpShape* shape = world->shapes.data + shapeId;
      kpAABB box = kpComputeFatGeometryAABB(shape->type, shape->geometry, transform, speculativeDistance);
      shape->aabb = box;
      kpAABB& fat = world->fatBoxes.data[shapeId];
      if (!FatBoxHolds(fat, box) && shape->proxyKey != KP_NULL_INDEX) {
        float margin = shape->margin;
        fat = {{box.lowerBound.x - margin, box.lowerBound.y - margin},
               {margin + box.upperBound.x, margin + box.upperBound.y}};
        kpDynamicTree* tree = world->broadPhase.trees + kpProxyType(shape->proxyKey);
        kpDynamicTree_MarkProxyMovedInternal(tree, kpProxyId(shape->proxyKey), fat, shared);
      }
      shapeId = shape->nextShapeId;
    }
  }
}

// Calls fn(bit) for each set bit in ascending order.
template <typename Fn>
void ForEachSetBit(const kpBitSet* set, Fn fn) {
  for (uint32_t block = 0; block < set->blockCount; ++block) {
    uint64_t word = set->bits[block];
    while (word != 0) {
      uint32_t bit = uint32_t(__builtin_ctzll(word));
      fn(block * 64 + bit);
      word &= word - 1;
    }
  }
}

void GatherJointEvents(kpWorld* world) {
  kpBitSet* merged = &world->taskContexts.data[0].jointEventBitSet;
  for (int w = 1; w < world->workerCount; ++w) kpInPlaceUnion(merged, &world->taskContexts.data[w].jointEventBitSet);
  ForEachSetBit(merged, [world](uint32_t jointId) {
    const kpJoint* joint = world->joints.data + jointId;
    kpJointEvent event = {};
    event.jointId = {int32_t(jointId) + 1, world->worldId, joint->generation};
    event.userData = joint->userData;
    kpArray_Push(world->jointEvents, event);
  });
}

void GatherHitEvents(kpWorld* world) {
  kpTaskContext* first = world->taskContexts.data + 0;
  bool any = false;
  for (int w = 0; w < world->workerCount; ++w) any = any || world->taskContexts.data[w].hasHitEvents;
  if (!any) return;
  for (int w = 1; w < world->workerCount; ++w) {
    kpTaskContext* worker = world->taskContexts.data + w;
    if (worker->hasHitEvents) kpInPlaceUnion(&first->hitEventBitSet, &worker->hitEventBitSet);
  }
  float threshold = world->hitEventThreshold;
  ForEachSetBit(&first->hitEventBitSet, [world, threshold](uint32_t contactId) {
    kpContact* contact = world->contacts.data + contactId;
    const kpContactSim* sim = kpGetContactSim(world, contact);
    const kpManifold& manifold = sim->manifold;
    float approachSpeed = threshold;
    int chosen = -1;
    for (int k = 0; k < manifold.pointCount; ++k) {
      float speed = -manifold.points[k].normalVelocity;
      if (speed > approachSpeed && manifold.points[k].totalNormalImpulse > 0.0f) {
        approachSpeed = speed;
        chosen = k;
      }
    }
    if (chosen < 0) return;

    kpBody* bodyA = world->bodies.data + contact->edges[0].bodyId;
    kpBody* bodyB = world->bodies.data + contact->edges[1].bodyId;
    const kpManifoldPoint& mp = manifold.points[chosen];
    kpVec2 point;
    if (bodyA->type != kpStaticBody && bodyB->type == kpStaticBody) {
      kpVec2 center = kpGetBodySim(world, bodyB)->center;
      point = {mp.anchorB.x + center.x, mp.anchorB.y + center.y};
    } else {
      kpVec2 center = kpGetBodySim(world, bodyA)->center;
      point = {mp.anchorA.x + center.x, mp.anchorA.y + center.y};
    }
    kpContactHitEvent event = {};
    event.shapeIdA = kpMakeShapeId(world, contact->shapeIdA);
    event.shapeIdB = kpMakeShapeId(world, contact->shapeIdB);
    event.contactId = kpMakeContactId(world, int(contactId));
    event.point = point;
    event.normal = manifold.normal;
    event.approachSpeed = approachSpeed;
    kpArray_Push(world->contactHitEvents, event);
  });
}

void SleepIslands(kpWorld* world) {
  // The longest resting time wins; among equal times the largest island id.
  float bestSleepTime = 0.0f;
  for (int w = 0; w < world->workerCount; ++w) {
    const kpTaskContext* worker = world->taskContexts.data + w;
    if (worker->splitIslandId == KP_NULL_INDEX) continue;
    if (worker->splitSleepTime > bestSleepTime ||
        (worker->splitSleepTime == bestSleepTime && worker->splitIslandId >= world->splitIslandId)) {
      world->splitIslandId = worker->splitIslandId;
      bestSleepTime = worker->splitSleepTime;
    }
  }

  kpBitSet* awakeIslands = &world->taskContexts.data[0].awakeIslandBitSet;
  for (int w = 1; w < world->workerCount; ++w) {
    kpInPlaceUnion(awakeIslands, &world->taskContexts.data[w].awakeIslandBitSet);
  }

  // Walking down keeps the swap removals of sleeping islands away from the
  // indices still to visit.
  int count = world->solverSets.data[kp_awakeSet].islandSims.count;
  for (int k = count - 1; k >= 0; --k) {
    if (kpGetBit(awakeIslands, uint32_t(k))) continue;
    int islandId = world->solverSets.data[kp_awakeSet].islandSims.data[k];
    kpTrySleepIsland(world, islandId);
  }
}

}  // namespace

int kpGetStageWorkerCount(int stageType, kpStageItems items, int blockCount, int workerCount, int workPerWorker) {
  // Nanoseconds per item of each stage on the 8-lane solver, one worker:
  // bodies, joints, contacts. The 4-lane solver costs more per contact, which
  // only makes sharing pay sooner.
  static constexpr int kCosts[9][3] = {
      {0, 25, 0},   // prepare joints
      {0, 0, 22},   // prepare contacts
      {3, 0, 0},    // integrate velocities
      {0, 18, 7},   // warm start
      {0, 42, 13},  // solve
      {6, 0, 0},    // integrate positions
      {0, 40, 16},  // relax
      {0, 0, 8},    // restitution
      {0, 0, 4},    // store impulses
  };
  const int* cost = kCosts[stageType];
  int64_t work = int64_t(items.bodies) * cost[0] + int64_t(items.joints) * cost[1] + int64_t(items.contacts) * cost[2];
  int64_t count = workPerWorker > 0 ? work / workPerWorker : workerCount;
  // A stage cursor holds block indices in 12 bits; the block plans stay far
  // below that (about four blocks per worker).
  if (blockCount > 0xFFF) return 1;
  if (count > blockCount) count = blockCount;
  if (count > workerCount) count = workerCount;
  return count < 1 ? 1 : int(count);
}

int kpGetBodyBlockSize(int bodyCount, int workerCount) {
  return bodyCount > 128 * workerCount ? DivideUp(bodyCount, 4 * workerCount) : 32;
}

int kpGetConstraintBlockSize(int count, int workerCount) {
  return count > 16 * workerCount ? DivideUp(count, 4 * workerCount) : 4;
}

void kpFinishTreeTask(kpWorld* world) {
  if (world->userTreeTask == nullptr) return;
  world->finishTaskFcn(world->userTreeTask, world->userTaskContext);
  world->userTreeTask = nullptr;
  world->activeTaskCount -= 1;
}

namespace {

// ---- Phases of the solve -----------------------------------------------------------------------

// The blocks and scratch of one solve. Lives on the stepping thread's stack
// for the whole solve: the step context points into its range lists.
struct SolvePlan {
  int awakeBodyCount;
  int workerCount;
  int simdWidth;
  int bodyBlockSize, bodyBlockCount;

  // Per active colour k, in colour order.
  int activeColorCount;
  int activeColors[KP_GRAPH_COLOR_COUNT];
  int colorWideCounts[KP_GRAPH_COLOR_COUNT];
  int colorContactBlockSizes[KP_GRAPH_COLOR_COUNT], colorContactBlockCounts[KP_GRAPH_COLOR_COUNT];
  int colorJointBlockSizes[KP_GRAPH_COLOR_COUNT], colorJointBlockCounts[KP_GRAPH_COLOR_COUNT];
  int totalWide, totalJoints, totalContacts, graphBlockCount;

  // The prepare and store stages' blocks, across all colours.
  int contactBlockSize, contactBlockCount;
  int jointBlockSize, jointBlockCount;

  StageTable table;

  // Scratch on the world's stack, freed in the reverse order.
  char* wideConstraints;
  void* overflowConstraints;
  kpSolverStageRecord* stages;
  kpSolverBlock* bodyBlocks;
  kpSolverBlock* contactBlocks;
  kpSolverBlock* jointBlocks;
  kpSolverBlock* graphBlocks;
  kpSolverBlock* colorGraphBlocks[KP_GRAPH_COLOR_COUNT];

  kpColorContactRange contactRanges[KP_GRAPH_COLOR_COUNT + 1];
  kpJointColorRange jointRanges[KP_GRAPH_COLOR_COUNT + 1];
};

// The solver tasks of one solve and their handles; a null handle is a task
// that was not enqueued or has been finished.
struct SolverWorkers {
  WorkerContext contexts[KP_MAX_WORKERS];
  void* handles[KP_MAX_WORKERS];
};

// Points the context at the awake set and makes room for its move events and bullets.
void BeginSolve(kpWorld* world, kpStepContext* context, kpSolverSet* awakeSet, int awakeBodyCount) {
  context->bulletBodyCount.store(0);
  context->bulletBodies =
      static_cast<int*>(kpStackAlloc(&world->stack, awakeBodyCount * int(sizeof(int)), "bullet bodies"));
  context->states = awakeSet->bodyStates.data;
  context->sims = awakeSet->bodySims.data;
  kpArray_Reserve(world->bodyMoveEvents, awakeBodyCount);
  world->bodyMoveEvents.count = awakeBodyCount;
  if (world->velocityTerms.capacity < awakeBodyCount) {
    kpArray_Reserve(world->velocityTerms, kpMaxInt(awakeBodyCount, 2 * world->velocityTerms.capacity));
  }
  context->velocityTerms = world->velocityTerms.data;
  context->graph = world->constraintGraph.colors;
}

// Block sizes and counts: bodies, each active colour's joints and wide
// contacts, and all colours' together for the prepare and store stages.
void PlanBlocks(SolvePlan* plan, const kpGraphColor* colors) {
  int workerCount = plan->workerCount;
  plan->bodyBlockSize = kpGetBodyBlockSize(plan->awakeBodyCount, workerCount);
  plan->bodyBlockCount = DivideUp(plan->awakeBodyCount, plan->bodyBlockSize);

  plan->activeColorCount = 0;
  plan->totalWide = plan->totalJoints = plan->totalContacts = plan->graphBlockCount = 0;
  for (int c = 0; c < KP_OVERFLOW_INDEX; ++c) {
    int contactCount = colors[c].contactSims.count;
    int jointCount = colors[c].jointSims.count;
    if (contactCount + jointCount == 0) continue;
    int k = plan->activeColorCount++;
    plan->activeColors[k] = c;
    int wideCount = DivideUp(contactCount, plan->simdWidth);
    plan->colorWideCounts[k] = wideCount;
    plan->colorContactBlockSizes[k] = kpGetConstraintBlockSize(wideCount, workerCount);
    plan->colorContactBlockCounts[k] = wideCount > 0 ? DivideUp(wideCount, plan->colorContactBlockSizes[k]) : 0;
    plan->colorJointBlockSizes[k] = kpGetConstraintBlockSize(jointCount, workerCount);
    plan->colorJointBlockCounts[k] = jointCount > 0 ? DivideUp(jointCount, plan->colorJointBlockSizes[k]) : 0;
    plan->totalWide += wideCount;
    plan->totalJoints += jointCount;
    plan->totalContacts += contactCount;
    plan->graphBlockCount += plan->colorContactBlockCounts[k] + plan->colorJointBlockCounts[k];
  }

  plan->contactBlockSize = kpGetConstraintBlockSize(plan->totalWide, workerCount);
  plan->contactBlockCount = plan->totalWide > 0 ? DivideUp(plan->totalWide, plan->contactBlockSize) : 0;
  plan->jointBlockSize = kpGetConstraintBlockSize(plan->totalJoints, workerCount);
  plan->jointBlockCount = plan->totalJoints > 0 ? DivideUp(plan->totalJoints, plan->jointBlockSize) : 0;
  plan->table = MakeStageTable(plan->activeColorCount);
}

void AllocateScratch(SolvePlan* plan, kpStackAllocator* stack, kpGraphColor* colors) {
  int wideBytes = kpGetWideContactConstraintByteCount(plan->simdWidth);
  int overflowCount = colors[KP_OVERFLOW_INDEX].contactSims.count;
  int stageCount = plan->table.count;
  plan->wideConstraints = static_cast<char*>(kpStackAlloc(stack, wideBytes * plan->totalWide, "contact constraint"));
  plan->overflowConstraints =
      kpStackAlloc(stack, overflowCount * int(sizeof(kpContactConstraint)), "overflow contact constraint");
  plan->stages =
      static_cast<kpSolverStageRecord*>(kpStackAlloc(stack, stageCount * int(sizeof(kpSolverStageRecord)), "stages"));
  plan->bodyBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->bodyBlockCount * int(sizeof(kpSolverBlock)), "body blocks"));
  plan->contactBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->contactBlockCount * int(sizeof(kpSolverBlock)), "contact blocks"));
  plan->jointBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->jointBlockCount * int(sizeof(kpSolverBlock)), "joint blocks"));
  plan->graphBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->graphBlockCount * int(sizeof(kpSolverBlock)), "graph blocks"));
  colors[KP_OVERFLOW_INDEX].constraints = plan->overflowConstraints;
}

// Slices of the wide array and the range lists, colour after colour, and the
// context's view of them.
void SliceColors(SolvePlan* plan, kpGraphColor* colors, kpStepContext* context) {
  int simdWidth = plan->simdWidth;
  int wideBytes = kpGetWideContactConstraintByteCount(simdWidth);
  char* wideConstraints = plan->wideConstraints;
  int wideOffset = 0, jointOffset = 0;
  for (int k = 0; k < plan->activeColorCount; ++k) {
    kpGraphColor* color = colors + plan->activeColors[k];
    int contactCount = color->contactSims.count;
    if (contactCount > 0) {
      color->constraints = wideConstraints + int64_t(wideOffset) * wideBytes;
      color->wideConstraintCount = plan->colorWideCounts[k];
      if (contactCount % simdWidth != 0) {
        memset(wideConstraints + int64_t(wideOffset + plan->colorWideCounts[k] - 1) * wideBytes, 0, size_t(wideBytes));
      }
    } else {
      color->constraints = nullptr;
      color->wideConstraintCount = 0;
    }
    plan->contactRanges[k] = {wideOffset, contactCount, color->contactSims.data};
    plan->jointRanges[k] = {jointOffset, color->jointSims.count, color->jointSims.data};
    wideOffset += plan->colorWideCounts[k];
    jointOffset += color->jointSims.count;
  }
  plan->contactRanges[plan->activeColorCount] = {plan->totalWide, 0, nullptr};
  plan->jointRanges[plan->activeColorCount] = {plan->totalJoints, 0, nullptr};

  context->wideConstraints = wideConstraints;
  context->colorContactRanges = plan->contactRanges;
  context->wideConstraintCount = plan->totalWide;
  context->colorJointRanges = plan->jointRanges;
  context->activeColorCount = plan->activeColorCount;
  context->workerCount = plan->workerCount;
  context->stages = plan->stages;
  context->stageCount = plan->table.count;
}

// The island split runs beside the stages; the stepping thread makes no
// allocator call until it is finished. Returns the task's handle, or null
// when it ran at once or there is none.
void* StartSplitIsland(kpWorld* world) {
  if (world->splitIslandId == KP_NULL_INDEX) return nullptr;
  if (world->taskCount > KP_MAX_TASKS_PER_STEP - 1) {
    kpSplitIslandTask(world);
    return nullptr;
  }
  void* splitTask = world->enqueueTaskFcn(SplitIslandTask, world, world->userTaskContext);
  world->taskCount += 1;
  if (splitTask != nullptr) world->activeTaskCount += 1;
  return splitTask;
}

void FinishSplitIsland(kpWorld* world, void* splitTask) {
  if (splitTask != nullptr) {
    world->finishTaskFcn(splitTask, world->userTaskContext);
    world->activeTaskCount -= 1;
  }
  world->splitIslandId = KP_NULL_INDEX;
}

void FillStageBlocks(SolvePlan* plan, const kpGraphColor* colors) {
  FillBlocks(plan->bodyBlocks, plan->bodyBlockCount, plan->bodyBlockSize, plan->awakeBodyCount, kp_bodyBlock, kNoColor);
  FillBlocks(plan->contactBlocks, plan->contactBlockCount, plan->contactBlockSize, plan->totalWide, kp_contactBlock,
             kNoColor);
  FillBlocks(plan->jointBlocks, plan->jointBlockCount, plan->jointBlockSize, plan->totalJoints, kp_jointBlock,
             kNoColor);
  kpSolverBlock* next = plan->graphBlocks;
  for (int k = 0; k < plan->activeColorCount; ++k) {
    uint8_t color = uint8_t(plan->activeColors[k]);
    plan->colorGraphBlocks[k] = next;
    FillBlocks(next, plan->colorJointBlockCounts[k], plan->colorJointBlockSizes[k], colors[color].jointSims.count,
               kp_graphJointBlock, color);
    next += plan->colorJointBlockCounts[k];
    FillBlocks(next, plan->colorContactBlockCounts[k], plan->colorContactBlockSizes[k], plan->colorWideCounts[k],
               kp_graphContactBlock, color);
    next += plan->colorContactBlockCounts[k];
  }
}

// Fills the stage records in the table's order and returns the most workers
// any stage takes; only they get a solver task.
int SetStages(SolvePlan* plan, const kpWorld* world, const kpGraphColor* colors) {
  // The workers a stage may be shared among: as many as the world's worker cap (worker_cap.h) allows.
  int shareCount = kpMinInt(plan->workerCount, world->workerCap);
  const StageTable& table = plan->table;
  kpSolverStageRecord* stages = plan->stages;
  auto setStage = [&](int index, kpSolverStage type, kpSolverBlock* blocks, int blockCount, uint8_t color,
                      kpStageItems items) {
    kpSolverStageRecord* stage = stages + index;
    stage->blocks = blocks;
    stage->type = type;
    stage->blockCount = blockCount;
    stage->colorIndex = color;
    stage->workerCount = kpGetStageWorkerCount(type, items, blockCount, shareCount, world->stageWorkPerWorker);
  };
  auto setColorStages = [&](int first, kpSolverStage type) {
    for (int k = 0; k < plan->activeColorCount; ++k) {
      const kpGraphColor& color = colors[plan->activeColors[k]];
      setStage(first + k, type, plan->colorGraphBlocks[k],
               plan->colorJointBlockCounts[k] + plan->colorContactBlockCounts[k], uint8_t(plan->activeColors[k]),
               {0, color.jointSims.count, color.contactSims.count});
    }
  };
  kpStageItems bodies = {plan->awakeBodyCount, 0, 0};
  setStage(table.prepareJoints, kp_stagePrepareJoints, plan->jointBlocks, plan->jointBlockCount, kNoColor,
           {0, plan->totalJoints, 0});
  setStage(table.prepareContacts, kp_stagePrepareContacts, plan->contactBlocks, plan->contactBlockCount, kNoColor,
           {0, 0, plan->totalContacts});
  setStage(table.integrateVelocities, kp_stageIntegrateVelocities, plan->bodyBlocks, plan->bodyBlockCount, kNoColor,
           bodies);
  setColorStages(table.warmStart, kp_stageWarmStart);
  setColorStages(table.solve, kp_stageSolve);
  setStage(table.integratePositions, kp_stageIntegratePositions, plan->bodyBlocks, plan->bodyBlockCount, kNoColor,
           bodies);
  setColorStages(table.relax, kp_stageRelax);
  setColorStages(table.restitution, kp_stageRestitution);
  setStage(table.store, kp_stageStoreImpulses, plan->contactBlocks, plan->contactBlockCount, kNoColor,
           {0, 0, plan->totalContacts});

  // Preparing and storing touch the constraints the colour stages solve: a
  // constraint prepared on another worker's processor must travel to the one
  // that solves it. So they take no more workers than the largest colour stage.
  int colorWorkerCount = kpMaxInt(MaxStageWorkerCount(stages, table.warmStart, table.integratePositions),
                                  MaxStageWorkerCount(stages, table.relax, table.store));
  for (int i : {table.prepareJoints, table.prepareContacts, table.store}) {
    stages[i].workerCount = kpMinInt(stages[i].workerCount, colorWorkerCount);
  }
  return MaxStageWorkerCount(stages, 0, table.count);
}

// Clears the workers' event bits and runs the stages: the solver tasks of the
// workers that take part, and the main worker on the stepping thread unless
// worker 0's task became it. A secondary worker that cannot be enqueued is
// skipped, never run inline: it would wait for a main worker that has not
// started. The main worker runs every block it publishes, so no work is lost.
void RunWorkers(kpWorld* world, kpStepContext* context, int solverWorkerCount, SolverWorkers* workers) {
  context->syncBits.store(0);
  context->workerLimit.store(solverWorkerCount);
  context->mainClaimed.store(0);

  uint32_t jointCapacity = uint32_t(world->jointIdPool.nextIndex);
  uint32_t contactCapacity = uint32_t(world->contactIdPool.nextIndex);
  for (int w = 0; w < world->workerCount; ++w) {
    kpTaskContext* taskContext = world->taskContexts.data + w;
    kpSetBitCountAndClear(&taskContext->jointEventBitSet, jointCapacity);
    kpSetBitCountAndClear(&taskContext->hitEventBitSet, contactCapacity);
    taskContext->hasHitEvents = false;

    workers->contexts[w] = {context, w};
    workers->handles[w] = nullptr;
    // With one worker needed, the stepping thread runs the stages as it would
    // past the task cap, and no other thread is woken.
    if (solverWorkerCount == 1 || w >= solverWorkerCount) continue;
    if (world->taskCount < KP_MAX_TASKS_PER_STEP) {
      workers->handles[w] = world->enqueueTaskFcn(SolverTask, workers->contexts + w, world->userTaskContext);
      world->taskCount += 1;
    } else if (w == 0) {
      SolverTask(workers->contexts + w);
    }
  }
  WorkerContext mainWorker = {context, 0};
  SolverTask(&mainWorker);
  // Worker 0's task may have become the main worker on another thread: the
  // stages are done only when it is.
  if (workers->handles[0] != nullptr) {
    world->finishTaskFcn(workers->handles[0], world->userTaskContext);
    workers->handles[0] = nullptr;
  }
}

// Moves the bodies to their new transforms, in parallel, and then finishes
// the secondary solver tasks.
void FinalizeBodies(kpWorld* world, kpStepContext* context, int awakeBodyCount, SolverWorkers* workers) {
  int awakeIslandCount = world->solverSets.data[kp_awakeSet].islandSims.count;
  for (int w = 0; w < world->workerCount; ++w) {
    kpTaskContext* taskContext = world->taskContexts.data + w;
    taskContext->sensorHits.count = 0;
    kpSetBitCountAndClear(&taskContext->awakeIslandBitSet, uint32_t(awakeIslandCount));
    taskContext->splitIslandId = KP_NULL_INDEX;
    taskContext->splitSleepTime = 0.0f;
  }
  kpFinishTreeTask(world);
  int threads = kpMinInt(world->workerCount, world->workerCap);
  context->sharedFinalize = kpPlanParallelFor(awakeBodyCount, kFinalizeMinRange, threads).taskCount > 1;
  kpParallelFor(world, FinalizeBodiesTask, awakeBodyCount, kFinalizeMinRange, context);
  // The secondary solver tasks are finished only now. Each has done its
  // blocks and at most still has to see that the stages are done; one that
  // lost its processor meanwhile has had the finalizing to get it back,
  // rather than holding the stepping thread up right after the last stage.
  // Until then it reads nothing but the step context and the stage records.
  for (int w = 0; w < world->workerCount; ++w) {
    if (workers->handles[w] != nullptr) world->finishTaskFcn(workers->handles[w], world->userTaskContext);
  }
}

void FreeScratch(SolvePlan* plan, kpStackAllocator* stack, kpGraphColor* colors, kpStepContext* context) {
  kpStackFree(stack, plan->graphBlocks);
  kpStackFree(stack, plan->jointBlocks);
  kpStackFree(stack, plan->contactBlocks);
  kpStackFree(stack, plan->bodyBlocks);
  kpStackFree(stack, plan->stages);
  kpStackFree(stack, plan->overflowConstraints);
  kpStackFree(stack, plan->wideConstraints);
  colors[KP_OVERFLOW_INDEX].constraints = nullptr;
  for (int k = 0; k < plan->activeColorCount; ++k) {
    colors[plan->activeColors[k]].constraints = nullptr;
    colors[plan->activeColors[k]].wideConstraintCount = 0;
  }
  context->wideConstraints = nullptr;
  context->colorContactRanges = nullptr;
  context->colorJointRanges = nullptr;
  context->stages = nullptr;
}

}  // namespace

void kpSolve(kpWorld* world, kpStepContext* context) {
  world->stepIndex += 1;
  kpSolverSet* awakeSet = world->solverSets.data + kp_awakeSet;
  int awakeBodyCount = awakeSet->bodySims.count;
  if (awakeBodyCount == 0) return;

  uint64_t ticks = kpGetTicks();
  kpStackAllocator* stack = &world->stack;
  kpGraphColor* colors = world->constraintGraph.colors;
  BeginSolve(world, context, awakeSet, awakeBodyCount);

  SolvePlan plan;
  plan.awakeBodyCount = awakeBodyCount;
  plan.workerCount = world->workerCount;
  plan.simdWidth = world->simdWidth == 8 ? 8 : 4;
  PlanBlocks(&plan, colors);
  AllocateScratch(&plan, stack, colors);
  SliceColors(&plan, colors, context);
  kpPrepareJointLoads(context);
  void* splitTask = StartSplitIsland(world);
  FillStageBlocks(&plan, colors);
  int solverWorkerCount = SetStages(&plan, world, colors);
  world->profile.prepareStages = kpGetMillisecondsAndReset(&ticks);

  SolverWorkers workers;
  RunWorkers(world, context, solverWorkerCount, &workers);
  FinishSplitIsland(world, splitTask);
  world->profile.solveConstraints = kpGetMillisecondsAndReset(&ticks);

  FinalizeBodies(world, context, awakeBodyCount, &workers);
  kpFinishJointLoads(context);
  FreeScratch(&plan, stack, colors, context);
  world->profile.finalizeBodies = kpGetMillisecondsAndReset(&ticks);

  GatherJointEvents(world);
  world->profile.jointEvents = kpGetMillisecondsAndReset(&ticks);
  GatherHitEvents(world);
  world->profile.hitEvents = kpGetMillisecondsAndReset(&ticks);

  kpDynamicTree_Refit(world->broadPhase.trees + kpKinematicBody);
  kpDynamicTree_Refit(world->broadPhase.trees + kpDynamicBody);
  world->profile.refit = kpGetMillisecondsAndReset(&ticks);

  kpFinishContinuous(world, context);
  kpGetMillisecondsAndReset(&ticks);

  if (world->enableSleep) SleepIslands(world);
  world->profile.sleepIslands = kpGetMillisecondsAndReset(&ticks);
}
