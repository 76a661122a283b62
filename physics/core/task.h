// Internal to the engine; not part of physics/kp.h.
// Tasks and the parallel-for of a step. The engine owns no threads by itself:
// it hands tasks to the world's task pair (the caller's, the built-in
// scheduler, or the default pair that runs each task at once). Each worker
// index has its own context, so workers never write shared data; the stepping
// thread merges the contexts afterwards in worker order, which keeps results
// independent of the worker count and of who ran which block.
#pragma once

#include <cstdint>

#include "physics/core/array.h"
#include "physics/core/bitset.h"
#include "physics/types.h"

struct kpWorld;

// At most this many tasks are enqueued per step; later work runs inline.
#define KP_MAX_TASKS_PER_STEP 256
#define KP_MAX_WORKERS 32

// A sensor hit found by continuous collision: {sensor shape id, visitor shape id}.
struct kpSensorHit {
  int sensorShapeId;
  int visitorShapeId;
};

// Written during a parallel phase only by the task with this worker index.
// Aligned to its own cache lines so neighbouring workers do not share one.
struct alignas(64) kpTaskContext {
  kpArray<kpSensorHit> sensorHits;
  kpArray<uint64_t> pairKeys;
  kpBitSet contactStateBitSet;  // contacts whose touching state changed
  kpBitSet hitEventBitSet;
  bool hasHitEvents;
  kpBitSet jointEventBitSet;
  kpBitSet awakeIslandBitSet;  // islands with a body that must stay awake
  float splitSleepTime;
  int splitIslandId;
  int recycledContactCount;
};

// How a thread waits for another thread's progress (a task to finish, a
// stage to be published or completed): a pause hint per look while the wait
// is short, then a yield after every look. Yielding at once would cost a system
// call per look on a free processor; never yielding would keep the processor
// from the very thread waited for when threads outnumber processors.
struct kpSpinWait {
  int count = 0;
  void Wait();
  void Reset() { count = 0; }
};

// Item function of a parallel-for: items [startIndex, endIndex) as workerIndex.
typedef void kpParallelForFcn(int startIndex, int endIndex, int workerIndex, void* context);

// The default task pair: runs the task at once and returns null.
void* kpDefaultAddTaskFcn(kpTaskCallback* task, void* taskContext, void* userContext);
void kpDefaultFinishTaskFcn(void* userTask, void* userContext);

// The block size and block count a parallel-for over workerCount workers
// uses.
struct kpParallelForPlan {
  int blockSize;
  int blockCount;
  int taskCount;
};
kpParallelForPlan kpPlanParallelFor(int itemCount, int minRange, int workerCount);
