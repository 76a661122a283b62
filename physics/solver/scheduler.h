// Internal to the engine; not part of physics/kp.h.
// The built-in task scheduler: n - 1 worker threads named "kp_worker_%02d"
// plus the stepping thread, sharing 256 task slots that are rewound at the
// start of each step. Idle workers spin briefly, then keep looking with
// yields in between for a while, and only then sleep on a semaphore.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "physics/types.h"
#include "physics/core/threading.h"
#include "physics/core/task.h"

struct kpScheduler;

struct kpSchedulerWorkerArg {
  kpScheduler* scheduler;
  int workerIndex;
};

// Slot states: free, queued, running, done.
enum kpTaskState { kp_taskFree = 0, kp_taskQueued = 1, kp_taskRunning = 2, kp_taskDone = 3 };

// Each slot has a cache line of its own: workers claim neighbouring slots at
// the same moment.
struct alignas(64) kpTaskSlot {
  kpTaskCallback* task;
  void* taskContext;
  std::atomic<int> state;
};
static_assert(sizeof(kpTaskSlot) == 64);

#define KP_SCHEDULER_SLOT_COUNT 256

struct kpScheduler {
  kpThread* threads[KP_MAX_WORKERS];  // workers 1 .. n - 1, in slots 0 .. n - 2
  kpSchedulerWorkerArg workerArgs[KP_MAX_WORKERS];
  int workerCount;  // n, the stepping thread included
  int threadCount;  // n - 1
  kpTaskSlot slots[KP_SCHEDULER_SLOT_COUNT];
  // Written by every enqueue and read by every idle look: a line apart from
  // the slots and from the sleep count, so neither write evicts the other.
  alignas(64) std::atomic<int> enqueuedCount;
  kpSemaphore* semaphore;
  alignas(64) std::atomic<int> sleepingCount;
  std::atomic<int> exitFlag;
};
static_assert(offsetof(kpScheduler, enqueuedCount) % 64 == 0);
static_assert(offsetof(kpScheduler, sleepingCount) - offsetof(kpScheduler, enqueuedCount) == 64);

// Starts n - 1 threads (n in 1 .. 32).
kpScheduler* kpCreateScheduler(int workerCount);
// Stops and joins the threads, then releases everything.
void kpDestroyScheduler(kpScheduler* scheduler);
// Rewinds the slots; called at the start of each step.
void kpResetScheduler(kpScheduler* scheduler);
// The task pair of the built-in scheduler; the user context is the scheduler.
void* kpSchedulerEnqueueTask(kpTaskCallback* task, void* taskContext, void* userContext);
// Returns when the task is done, running other queued tasks meanwhile.
void kpSchedulerFinishTask(void* userTask, void* userContext);
void kpSchedulerWorkerMain(void* workerArg);
