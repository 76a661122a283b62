// The stages at work on the workers (stage_execution.h): one block of a
// stage, the sharing of a stage's blocks, the main worker's order of stages
// and the secondary workers' wait for the next one. The only part of the
// solve that runs on several threads at once, so its few shared words are
// all in one file.
#include "physics/solver/stage_execution.h"

#include <atomic>
#include <cstdint>

#include "physics/core/threading.h"
#include "physics/joints/joint_solver.h"
#include "physics/solver/contact_solver.h"
#include "physics/solver/integrators.h"
#include "physics/solver/stage_table.h"
#include "physics/timer.h"
#include "physics/world/world.h"

namespace {

constexpr uint64_t kSyncDone = ~uint64_t(0);

// A published stage: the publication number above the stage index.
inline uint64_t MakeSyncBits(uint64_t publication, int stage) { return publication << 8 | uint64_t(stage); }
inline uint64_t PublicationOf(uint64_t bits) { return bits >> 8; }
inline int StageOf(uint64_t bits) { return int(bits & 0xFF); }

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
      kpIntegrateVelocities(context, start, end);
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
      kpIntegratePositions(context, start, end);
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

}  // namespace

// The most workers any of stages [first, end) takes.
int kpMaxStageWorkerCount(const kpSolverStageRecord* stages, int first, int end) {
  int count = 1;
  for (int i = first; i < end; ++i) count = kpMaxInt(count, stages[i].workerCount);
  return count;
}

namespace {

void MainWorker(kpStepContext* context) {
  kpWorld* world = context->world;
  kpProfile& profile = world->profile;
  const kpSolverStageRecord* stages = context->stages;
  int S = context->subStepCount;
  int K = context->activeColorCount;
  const kpStageTable table = kpMakeStageTable(K);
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
      kpMaxInt(kpMaxStageWorkerCount(stages, table.restitution, restitutionEnd), stages[table.store].workerCount);
  context->workerLimit.store(
      kpMaxInt(kpMaxStageWorkerCount(stages, table.integrateVelocities, table.restitution), afterSubSteps));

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

}  // namespace

// Run once per worker index. Worker 0's first invocation becomes the main
// worker; the others follow the published stages until the main worker is
// done or no stage still to come takes them.
void kpSolverTask(void* solverWorker) {
  kpSolverWorker* worker = static_cast<kpSolverWorker*>(solverWorker);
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
