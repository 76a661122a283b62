// Tests of the task scheduler: block sizes, parallel-for, workers picking up tasks and sleeping.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <dirent.h>

#include "physics/kp.h"
#include "physics/solver/scheduler.h"
#include "physics/core/task.h"
#include "physics/world/world.h"
#include "platform/platform.h"

namespace {

// The cases pin down the plan: blocks stay at minRange until items exceed 8 × workers × minRange,
// then there are 8 × workers blocks of ceil(items / (8 × workers)); a task needs at least four
// blocks, and tasks never outnumber workers.
TEST(ParallelForPlan, BlockSizeGrowsOnlyForLargeRanges) {
  struct Case {
    int items, minRange, workers;
    int blockSize, blockCount, taskCount;
  };
  // Columns are inputs (items, minRange, workers) then expected outputs (blockSize, blockCount,
  // taskCount); zero items must give an empty plan.
  const Case cases[] = {
      {1000, 64, 4, 64, 16, 4},    // 8 * 4 * 64 = 2048 is not below 1000
      {10000, 64, 4, 313, 32, 4},  // ceil(10000 / 32)
      {10, 64, 8, 64, 1, 1},       // one block
      {300, 64, 4, 64, 5, 1},      // under four blocks a task: the caller alone
      {600, 64, 8, 64, 10, 2},     // at least four blocks a task
      {0, 64, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    kpParallelForPlan plan = kpPlanParallelFor(c.items, c.minRange, c.workers);
    EXPECT_EQ(plan.blockSize, c.blockSize) << c.items;
    EXPECT_EQ(plan.blockCount, c.blockCount) << c.items;
    EXPECT_EQ(plan.taskCount, c.taskCount) << c.items;
  }
  // The last block of 10000 items in blocks of 313 is [9703, 10000).
  EXPECT_EQ(31 * 313, 9703);
}

// Shared by every thread that runs a block: hits has one atomic counter per item, while the two
// sets are guarded by lock.
struct ItemLog {
  std::vector<std::atomic<int>> hits;
  std::mutex lock;
  std::set<std::string> threadNames;
  std::set<int> workerIndices;
  int callerTid = 0;
  // The vector value-initialises each counter, so every item starts at zero hits.
  explicit ItemLog(int count) : hits(count) {}
};

// Range callback for kpParallelFor: it counts each item in [start, end) and records the running
// thread's name and worker index so tests can check coverage and which threads took part.
void CountItems(int start, int end, int workerIndex, void* context) {
  ItemLog* log = static_cast<ItemLog*>(context);
  for (int i = start; i < end; ++i) log->hits[i].fetch_add(1);
  char name[32] = {};
  // A failing name lookup would leave the name empty and spoil the thread-name check below.
  EXPECT_TRUE(plat_thread_get_name(name, sizeof(name)));
  std::lock_guard<std::mutex> guard(log->lock);
  log->threadNames.insert(name);
  log->workerIndices.insert(workerIndex);
}

// Names of this process's threads as the OS shows them.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    // Skips the "." and ".." directory entries; every other entry is one thread id.
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Scheduling states ('R' running, 'S' sleeping, ...) of the worker threads.
std::string WorkerThreadStates() {
  std::string states;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return states;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    // Only threads whose name starts with kp_worker_ are reported, so the caller and other test
    // threads never appear in the result.
    if (name.rfind("kp_worker_", 0) != 0) continue;
    // The state follows the parenthesised name, which may itself hold spaces.
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    // A stat line reads like "123 (kp_worker_01) S …": the last ')' ends the name, close + 1 is a
    // space and close + 2 is the state letter.
    size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
  }
  closedir(dir);
  return states;
}

int CountWorkerThreads() {
  int count = 0;
  for (const std::string& name : ThreadNames()) count += name.rfind("kp_worker_", 0) == 0 ? 1 : 0;
  return count;
}

// Four workers give three worker threads, which suggests the calling thread acts as worker 0.
TEST(Scheduler, ParallelForRunsEveryItemOnceOnNamedWorkers) {
  const int workers = 4;
  kpWorldDef def = kpDefaultWorldDef();
  def.workerCount = workers;
  kpWorldId id = kpCreateWorld(&def);
  kpWorld* world = kpGetWorldFromId(id);
  ASSERT_NE(world->scheduler, nullptr);
  EXPECT_EQ(kpWorld_GetWorkerCount(id), workers);

  // Each thread names itself as it starts.
  std::set<std::string> workerNames;
  // Workers name themselves asynchronously, so this polls up to about two seconds until three
  // kp_worker_ names appear.
  for (int attempt = 0; attempt < 2000 && workerNames.size() < workers - 1u; ++attempt) {
    if (attempt > 0) plat_sleep_ms(1);
    workerNames.clear();
    for (const std::string& name : ThreadNames()) {
      if (name.rfind("kp_worker_", 0) == 0) workerNames.insert(name);
    }
  }
  EXPECT_EQ(workerNames, (std::set<std::string>{"kp_worker_01", "kp_worker_02", "kp_worker_03"}));

  int rounds = 20;
#ifdef KESTU_SANITIZE
  rounds = 5;
#endif
  for (int round = 0; round < rounds; ++round) {
    const int items = 100000;
    ItemLog log(items);
    // Resetting both the scheduler and taskCount each round makes the expected count of 4 tasks
    // hold for every round, not just the first.
    kpResetScheduler(world->scheduler);
    world->taskCount = 0;
    kpParallelFor(world, CountItems, items, 64, &log);
    EXPECT_EQ(world->taskCount, workers);
    // Every one of the 100000 items must be hit exactly once, so no block is lost or run twice.
    for (int i = 0; i < items; ++i) ASSERT_EQ(log.hits[i].load(), 1) << "item " << i;
    for (int w : log.workerIndices) EXPECT_LT(w, workers);
    char caller[32] = {};
    EXPECT_TRUE(plat_thread_get_name(caller, sizeof(caller)));
    // Blocks may only run on the caller or on the named worker threads found above.
    for (const std::string& name : log.threadNames) {
      EXPECT_TRUE(name == caller || workerNames.count(name) == 1) << name;
    }
  }

  kpDestroyWorld(id);
  // Destroying the world must join every worker thread, leaving none in the process.
  EXPECT_EQ(CountWorkerThreads(), 0);
}

TEST(Scheduler, WorkersPickUpTasksWhileTheCallerWaits) {
  kpWorldDef def = kpDefaultWorldDef();
  def.workerCount = 3;
  kpWorldId id = kpCreateWorld(&def);
  kpWorld* world = kpGetWorldFromId(id);
  plat_sleep_ms(5);  // let the workers go to sleep on the semaphore

  struct Blocker {
    std::atomic<int> started{0};
    std::atomic<int> release{0};
  } blocker;
  // Each task spins until released, so two tasks can be seen started at once only if two different
  // threads run them.
  kpTaskCallback* wait = [](void* context) {
    Blocker* b = static_cast<Blocker*>(context);
    b->started.fetch_add(1);
    while (b->release.load() == 0) plat_yield();
  };
  kpResetScheduler(world->scheduler);
  void* first = kpSchedulerEnqueueTask(wait, &blocker, world->scheduler);
  void* second = kpSchedulerEnqueueTask(wait, &blocker, world->scheduler);
  // Both tasks can only start if the two sleeping workers were woken.
  for (int i = 0; i < 2000 && blocker.started.load() < 2; ++i) plat_sleep_ms(1);
  EXPECT_EQ(blocker.started.load(), 2);
  // Release is set before finishing so both spinning callbacks can return.
  blocker.release.store(1);
  kpSchedulerFinishTask(first, world->scheduler);
  kpSchedulerFinishTask(second, world->scheduler);
  kpDestroyWorld(id);
}

// Idle workers keep looking for a while so that the gaps of a step cost no
// wake-up, but they must then sleep instead of holding processors forever.
TEST(Scheduler, IdleWorkersFallAsleep) {
  kpWorldDef def = kpDefaultWorldDef();
  def.workerCount = 4;
  kpWorldId id = kpCreateWorld(&def);
  kpWorld* world = kpGetWorldFromId(id);
  ItemLog log(100000);
  kpResetScheduler(world->scheduler);
  world->taskCount = 0;
  kpParallelFor(world, CountItems, 100000, 64, &log);

  std::string states;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    states = WorkerThreadStates();
    if (states == "SSS") break;
    plat_sleep_ms(1);
  }
  EXPECT_EQ(states, "SSS");
  kpDestroyWorld(id);
}

int g_enqueued = 0;
// Runs the task inline on the calling thread and counts each call through userContext; the null
// return is what finishTask later receives.
void* CountingEnqueue(kpTaskCallback* task, void* taskContext, void* userContext) {
  ++*static_cast<int*>(userContext);
  ++g_enqueued;
  task(taskContext);
  return nullptr;
}
// Nothing to wait for, since CountingEnqueue already ran the task.
void NoFinish(void*, void*) {}

TEST(Scheduler, WorkerCountAndTaskFunctionsFollowTheDefinition) {
  struct Case {
    int workerCount;
    bool callerFunctions;
    int expectedWorkers;
    bool builtIn;
  };
  // Zero and one worker both give one worker without a built-in scheduler; 40 is clamped to 32,
  // and the built-in scheduler exists only when no caller functions are given.
  const Case cases[] = {{0, false, 1, false}, {1, false, 1, false}, {40, false, 32, true}, {40, true, 32, false}};
  for (const Case& c : cases) {
    int calls = 0;
    kpWorldDef def = kpDefaultWorldDef();
    def.workerCount = c.workerCount;
    if (c.callerFunctions) {
      def.enqueueTask = CountingEnqueue;
      def.finishTask = NoFinish;
      def.userTaskContext = &calls;
    }
    kpWorldId id = kpCreateWorld(&def);
    kpWorld* world = kpGetWorldFromId(id);
    EXPECT_EQ(kpWorld_GetWorkerCount(id), c.expectedWorkers);
    EXPECT_EQ(world->scheduler != nullptr, c.builtIn);
    EXPECT_EQ(world->taskContexts.count, c.expectedWorkers);
    EXPECT_EQ(world->sensorTaskContexts.count, c.expectedWorkers);
    if (c.callerFunctions) {
      ItemLog log(1000);
      // With minRange 1 and 32 workers, the plan must lead to exactly 32 enqueue calls.
      kpParallelFor(world, CountItems, 1000, 1, &log);
      EXPECT_EQ(calls, 32);
    }
    kpDestroyWorld(id);
  }
}

TEST(Scheduler, InlinePairGivesEveryBlockToTheFirstTask) {
  kpWorldDef def = kpDefaultWorldDef();
  kpWorldId id = kpCreateWorld(&def);
  kpWorld* world = kpGetWorldFromId(id);
  kpWorld_SetWorkerCount(id, 4);
  ItemLog log(1000);
  kpParallelFor(world, CountItems, 1000, 64, &log);
  // All blocks ran under worker index 0 even though four tasks were planned.
  EXPECT_EQ(log.workerIndices, std::set<int>{0});
  EXPECT_EQ(world->taskCount, 4);

  // Past the per-step cap nothing is enqueued: blocks run here as worker 0.
  world->taskCount = 256;
  ItemLog capped(1000);
  kpParallelFor(world, CountItems, 1000, 64, &capped);
  // taskCount stays at 256, so capped runs leave the counter unchanged.
  EXPECT_EQ(world->taskCount, 256);
  EXPECT_EQ(capped.workerIndices, std::set<int>{0});
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(capped.hits[i].load(), 1);
  kpDestroyWorld(id);
}

TEST(Scheduler, SetWorkerCountClampsAndRebuildsContexts) {
  kpWorldDef def = kpDefaultWorldDef();
  kpWorldId id = kpCreateWorld(&def);
  kpWorld* world = kpGetWorldFromId(id);
  kpWorld_SetWorkerCount(id, 100);
  EXPECT_EQ(kpWorld_GetWorkerCount(id), 32);
  EXPECT_EQ(world->taskContexts.count, 32);
  // The rebuilt contexts start with no split island and a contact-state bit set of 16 blocks.
  EXPECT_EQ(world->taskContexts.data[31].splitIslandId, -1);
  EXPECT_EQ(world->taskContexts.data[31].contactStateBitSet.blockCapacity, 16u);
  kpWorld_SetWorkerCount(id, 0);
  EXPECT_EQ(kpWorld_GetWorkerCount(id), 1);
  // While locked, SetWorkerCount has no effect and GetWorkerCount reports 0; unlocking shows the
  // earlier count of 1 again.
  world->locked = true;
  kpWorld_SetWorkerCount(id, 8);
  EXPECT_EQ(kpWorld_GetWorkerCount(id), 0);
  world->locked = false;
  EXPECT_EQ(kpWorld_GetWorkerCount(id), 1);
  kpDestroyWorld(id);
}

}  // namespace
