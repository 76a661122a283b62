#include "physics/core/task.h"

#include <immintrin.h>

#include <atomic>

#include "physics/core/threading.h"

namespace {
// Looks, one pause hint each, before the waiter starts to yield: ten to
// thirty microseconds. One hint per look, because a hint takes tens of
// nanoseconds on current processors (and more in a virtual machine), and a
// waiter that looks only every few hints sees a published stage or a
// finished block that much later.
constexpr int kLooksBeforeYield = 384;
// The fewest blocks a parallel-for gives each of its tasks.
constexpr int kBlocksPerTask = 4;
}  // namespace

void kpSpinWait::Wait() {
  _mm_pause();
  if (count < kLooksBeforeYield) {
    count += 1;
  } else {
    kpYield();
  }
}

void* kpDefaultAddTaskFcn(kpTaskCallback* task, void* taskContext, void* userContext) {
  (void)userContext;
  task(taskContext);
  return nullptr;
}

void kpDefaultFinishTaskFcn(void* userTask, void* userContext) {
  (void)userTask;
  (void)userContext;
}

kpParallelForPlan kpPlanParallelFor(int itemCount, int minRange, int workerCount) {
  kpParallelForPlan plan = {0, 0, 0};
  if (itemCount < 1) return plan;
  // At most 8 blocks per worker when the range is large, to limit claiming traffic.
  int64_t perWorkerBlocks = 8 * int64_t(workerCount);
  int64_t blockSize = minRange;
  if (perWorkerBlocks * minRange < itemCount) blockSize = (itemCount + perWorkerBlocks - 1) / perWorkerBlocks;
  plan.blockSize = int(blockSize);
  plan.blockCount = blockSize > 0 ? int((itemCount + blockSize - 1) / blockSize) : 0;
  // Each task is worth handing to another thread only with a few blocks to
  // claim: the handover costs a wake-up or a cache line round trip, and what
  // the task writes must travel back to the thread that reads it next.
  plan.taskCount = kpMinInt(workerCount, kpMaxInt(1, plan.blockCount / kBlocksPerTask));
  return plan;
}
