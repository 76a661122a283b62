// The world's tasks: the parallel-for over the world's workers and the
// worker contexts, sized by the world's worker count.
#include <atomic>

#include "physics/core/task.h"
#include "physics/world/world.h"

namespace {

// `nextBlock` is the only field written concurrently; every claimer draws block indices from it
// until they reach blockCount.
struct ParallelForShared {
  std::atomic<int> nextBlock;
  int blockCount;
  int blockSize;
  int itemCount;
  kpParallelForFcn* fn;
  void* context;
};

struct ParallelForTask {
  ParallelForShared* shared;
  int workerIndex;
};

void ClaimBlocks(ParallelForShared* shared, int workerIndex) {
  for (;;) {
    // fetch_add gives each block to exactly one caller. The last block is cut at itemCount: 150
    // items in blocks of 64 give [0,64), [64,128) and [128,150).
    int j = shared->nextBlock.fetch_add(1);
    if (j >= shared->blockCount) return;
    int start = j * shared->blockSize;
    int end = kpMinInt(start + shared->blockSize, shared->itemCount);
    shared->fn(start, end, workerIndex, shared->context);
  }
}

void kpParallelForTrampoline(void* taskRecord) {
  ParallelForTask* task = static_cast<ParallelForTask*>(taskRecord);
  ClaimBlocks(task->shared, task->workerIndex);
}

}  // namespace

void kpParallelFor(kpWorld* world, kpParallelForFcn* fn, int itemCount, int minRange, void* context) {
  // The worker count is limited by the cap that kpStepWorld tunes.
  kpParallelForPlan plan = kpPlanParallelFor(itemCount, minRange, kpMinInt(world->workerCount, world->workerCap));
  if (plan.taskCount < 1) return;

  // The shared state and the tasks live on this stack, which is why every enqueued task is
  // finished before returning.
  ParallelForShared shared;
  shared.nextBlock.store(0);
  shared.blockCount = plan.blockCount;
  shared.blockSize = plan.blockSize;
  shared.itemCount = itemCount;
  shared.fn = fn;
  shared.context = context;

  // A single block gains nothing from another thread: handing it over would
  // only add a wake-up and a wait.
  if (plan.taskCount == 1) {
    // A single task runs inline under worker index 0.
    ClaimBlocks(&shared, 0);
    return;
  }

  ParallelForTask tasks[KP_MAX_WORKERS];
  void* handles[KP_MAX_WORKERS];
  for (int i = 0; i < plan.taskCount; ++i) {
    tasks[i] = {&shared, i};
    // Past the per-step task limit, the claim loop runs inline under index i. Because blocks are
    // claimed dynamically, this call may take every remaining block.
    if (world->taskCount < KP_MAX_TASKS_PER_STEP) {
      handles[i] = world->enqueueTaskFcn(kpParallelForTrampoline, &tasks[i], world->userTaskContext);
      world->taskCount += 1;
    } else {
      handles[i] = nullptr;
      ClaimBlocks(&shared, i);
    }
  }
  for (int i = 0; i < plan.taskCount; ++i) {
    if (handles[i] != nullptr) world->finishTaskFcn(handles[i], world->userTaskContext);
  }
}

void kpCreateWorkerContexts(kpWorld* world) {
  int count = world->workerCount;
  // A new set of contexts starts with no cap below the worker count.
  world->workerCap = count;
  kpResetWorkerCapTuner(&world->capTuner, count);
  kpArray_Reserve(world->taskContexts, count);
  kpArray_Reserve(world->sensorTaskContexts, count);
  for (int i = 0; i < count; ++i) {
    kpTaskContext* context = kpArray_AddZeroed(world->taskContexts);
    kpArray_Reserve(context->sensorHits, 8);
    // These are starting sizes; Collide resizes the contact-state set on each step.
    context->contactStateBitSet = kpCreateBitSet(1024);
    context->hitEventBitSet = kpCreateBitSet(1024);
    context->jointEventBitSet = kpCreateBitSet(1024);
    context->awakeIslandBitSet = kpCreateBitSet(256);
    context->splitIslandId = KP_NULL_INDEX;
    *kpArray_AddZeroed(world->sensorTaskContexts) = kpCreateBitSet(128);
  }
}

void kpDestroyWorkerContexts(kpWorld* world) {
  for (int i = 0; i < world->taskContexts.count; ++i) {
    kpTaskContext* context = world->taskContexts.data + i;
    kpArray_Destroy(context->sensorHits);
    kpArray_Destroy(context->pairKeys);
    kpDestroyBitSet(&context->contactStateBitSet);
    kpDestroyBitSet(&context->hitEventBitSet);
    kpDestroyBitSet(&context->jointEventBitSet);
    kpDestroyBitSet(&context->awakeIslandBitSet);
  }
  for (int i = 0; i < world->sensorTaskContexts.count; ++i) kpDestroyBitSet(world->sensorTaskContexts.data + i);
  kpArray_Destroy(world->taskContexts);
  kpArray_Destroy(world->sensorTaskContexts);
}

void kpWorld_SetWorkerCount(kpWorldId worldId, int count) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // A rebuild while locked would free contexts the step is using.
  if (world->locked || count == world->workerCount) return;
  kpDestroyWorkerContexts(world);
  world->workerCount = kpClampInt(count, 1, KP_MAX_WORKERS);
  kpCreateWorkerContexts(world);
}

int kpWorld_GetWorkerCount(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  // While the world steps, this reports 0 rather than the count.
  if (world->locked) return 0;
  return world->workerCount;
}
