#include "physics/solver/scheduler.h"

#include <immintrin.h>

#include <cstdio>
#include <new>

#include "physics/core/core.h"
#include "physics/core/task.h"
#include "physics/timer.h"

namespace {

// How long an idle worker spins with pause hints: long enough to bridge the
// gaps between the stages of one step.
constexpr float kSpinMilliseconds = 0.05f;
// How long it then keeps looking, yielding between looks, before it sleeps.
// A wake through the semaphore costs the enqueuing thread a system call and
// the woken worker tens of microseconds, by which time the stepping thread
// has done much of the work alone; so a worker should stay awake through the
// serial passes between the parallel phases of a step and between steps run
// back to back. Yielding hands the processor to any other ready thread.
constexpr float kIdleMilliseconds = 0.5f;

// Claims the first queued slot and runs it. False when none was queued.
bool RunOneQueued(kpScheduler* scheduler) {
  int count = scheduler->enqueuedCount.load();
  if (count > KP_SCHEDULER_SLOT_COUNT) count = KP_SCHEDULER_SLOT_COUNT;
  for (int i = 0; i < count; ++i) {
    kpTaskSlot* slot = scheduler->slots + i;
    int expected = kp_taskQueued;
    if (slot->state.load() != kp_taskQueued) continue;
    if (slot->state.compare_exchange_strong(expected, kp_taskRunning)) {
      slot->task(slot->taskContext);
      slot->state.store(kp_taskDone);
      return true;
    }
  }
  return false;
}

bool HasQueued(kpScheduler* scheduler) {
  int count = scheduler->enqueuedCount.load();
  if (count > KP_SCHEDULER_SLOT_COUNT) count = KP_SCHEDULER_SLOT_COUNT;
  for (int i = 0; i < count; ++i) {
    if (scheduler->slots[i].state.load() == kp_taskQueued) return true;
  }
  return false;
}

// Takes back a sleep registration unless an enqueuer already did.
void Unregister(kpScheduler* scheduler) {
  int sleeping = scheduler->sleepingCount.load();
  while (sleeping > 0 && !scheduler->sleepingCount.compare_exchange_weak(sleeping, sleeping - 1)) {
  }
}

}  // namespace

kpScheduler* kpCreateScheduler(int workerCount) {
  void* memory = kpAllocZero(sizeof(kpScheduler));
  kpScheduler* scheduler = new (memory) kpScheduler();
  scheduler->workerCount = workerCount;
  scheduler->threadCount = workerCount - 1;
  scheduler->semaphore = kpCreateSemaphore(0);
  scheduler->sleepingCount.store(0);
  scheduler->exitFlag.store(0);
  scheduler->enqueuedCount.store(0);
  for (int i = 1; i < workerCount; ++i) {
    scheduler->workerArgs[i - 1] = {scheduler, i};
    char name[32];
    snprintf(name, sizeof(name), "kp_worker_%02d", i);
    scheduler->threads[i - 1] = kpCreateThread(kpSchedulerWorkerMain, scheduler->workerArgs + (i - 1), name);
  }
  return scheduler;
}

void kpDestroyScheduler(kpScheduler* scheduler) {
  scheduler->exitFlag.store(1);
  for (int i = 0; i < scheduler->threadCount; ++i) kpSignalSemaphore(scheduler->semaphore);
  for (int i = 0; i < scheduler->threadCount; ++i) {
    kpJoinThread(scheduler->threads[i]);
    scheduler->threads[i] = nullptr;
  }
  kpDestroySemaphore(scheduler->semaphore);
  scheduler->~kpScheduler();
  kpFree(scheduler, sizeof(kpScheduler));
}

void kpResetScheduler(kpScheduler* scheduler) { scheduler->enqueuedCount.store(0); }

void* kpSchedulerEnqueueTask(kpTaskCallback* task, void* taskContext, void* userContext) {
  kpScheduler* scheduler = static_cast<kpScheduler*>(userContext);
  int index = scheduler->enqueuedCount.fetch_add(1);
  if (index >= KP_SCHEDULER_SLOT_COUNT) {
    // Every enqueue site keeps to the per-step cap; should one not, the task
    // runs here rather than past the slot array.
    task(taskContext);
    return nullptr;
  }
  kpTaskSlot* slot = scheduler->slots + index;
  slot->task = task;
  slot->taskContext = taskContext;
  slot->state.store(kp_taskQueued);

  int sleeping = scheduler->sleepingCount.load();
  while (sleeping > 0) {
    if (scheduler->sleepingCount.compare_exchange_weak(sleeping, sleeping - 1)) {
      kpSignalSemaphore(scheduler->semaphore);
      break;
    }
  }
  return slot;
}

void kpSchedulerFinishTask(void* userTask, void* userContext) {
  if (userTask == nullptr) return;
  kpScheduler* scheduler = static_cast<kpScheduler*>(userContext);
  kpTaskSlot* slot = static_cast<kpTaskSlot*>(userTask);
  kpSpinWait spin;
  for (;;) {
    if (slot->state.load() == kp_taskDone) return;
    if (RunOneQueued(scheduler)) {
      spin.Reset();
    } else {
      spin.Wait();
    }
  }
}

void kpSchedulerWorkerMain(void* workerArg) {
  kpScheduler* scheduler = static_cast<kpSchedulerWorkerArg*>(workerArg)->scheduler;
  for (;;) {
    if (RunOneQueued(scheduler)) continue;
    if (scheduler->exitFlag.load() != 0) return;

    bool woke = false;
    uint64_t ticks = kpGetTicks();
    for (;;) {
      if (HasQueued(scheduler) || scheduler->exitFlag.load() != 0) {
        woke = true;
        break;
      }
      float idle = kpGetMilliseconds(ticks);
      if (idle >= kIdleMilliseconds) break;
      if (idle < kSpinMilliseconds) {
        _mm_pause();
      } else {
        kpYield();
      }
    }
    if (woke) continue;

    scheduler->sleepingCount.fetch_add(1);
    if (HasQueued(scheduler) || scheduler->exitFlag.load() != 0) {
      Unregister(scheduler);
      continue;
    }
    kpWaitSemaphore(scheduler->semaphore);
  }
}
