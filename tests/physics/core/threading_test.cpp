// Tests of the engine's threads, mutex and semaphore.
#include "physics/core/threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "physics/kp.h"

namespace {

// osName is written by the new thread itself; ran shows the function was called, and both are read
// only after the join.
struct NameProbe {
  char osName[32];
  bool ran;
};

void ReadOwnName(void* context) {
  auto* probe = static_cast<NameProbe*>(context);
  probe->ran = true;
  // A failed name query leaves "?" so the name comparison fails visibly.
  if (!plat_thread_get_name(probe->osName, sizeof(probe->osName))) probe->osName[0] = '?';
}

TEST(Threads, LongNamesAreCutForTheRecordAndForTheSystem) {
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  ASSERT_EQ(name.size(), 40u);
  NameProbe probe = {};
  kpThread* thread = kpCreateThread(ReadOwnName, &probe, name.c_str());
  ASSERT_NE(thread, nullptr);
  // The record keeps 31 characters plus the terminator, while the name the system reports is cut
  // to 15.
  EXPECT_EQ(std::string(thread->name), name.substr(0, 31));
  kpJoinThread(thread);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(std::string(probe.osName), name.substr(0, 15));
}

TEST(Threads, UnnamedThreadRunsAndItsRecordIsReleased) {
  int64_t before = kpGetByteCount();
  NameProbe probe = {};
  kpThread* thread = kpCreateThread(ReadOwnName, &probe, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_STREQ(thread->name, "");
  kpJoinThread(thread);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(kpGetByteCount(), before);
  // Joining a null thread is accepted and does nothing observable here.
  kpJoinThread(nullptr);
}

struct Shared {
  kpMutex* mutex;
  int counter;
};

void AddUnderNestedLock(void* context) {
  auto* shared = static_cast<Shared*>(context);
  for (int i = 0; i < 20000; ++i) {
    kpLockMutex(shared->mutex);
    // Each thread locks twice and unlocks twice per pass; 2 threads times 20000 passes reach 40000
    // only if no increment is lost.
    kpLockMutex(shared->mutex);  // the owner may enter again
    shared->counter += 1;
    kpUnlockMutex(shared->mutex);
    kpUnlockMutex(shared->mutex);
  }
}

TEST(Threads, MutexIsRecursiveAndExclusive) {
  int64_t before = kpGetByteCount();
  Shared shared = {kpCreateMutex(), 0};
  kpThread* a = kpCreateThread(AddUnderNestedLock, &shared, "a");
  kpThread* b = kpCreateThread(AddUnderNestedLock, &shared, "b");
  kpJoinThread(a);
  kpJoinThread(b);
  EXPECT_EQ(shared.counter, 40000);
  kpDestroyMutex(shared.mutex);
  EXPECT_EQ(kpGetByteCount(), before);
}

struct Handoff {
  kpSemaphore* ready;
  kpSemaphore* done;
  std::atomic<int> seen;
};

void WaitTwiceThenAnswer(void* context) {
  auto* h = static_cast<Handoff*>(context);
  kpWaitSemaphore(h->ready);
  kpWaitSemaphore(h->ready);
  h->seen.store(2);
  kpSignalSemaphore(h->done);
}

TEST(Threads, SemaphoreHandsOffBetweenThreads) {
  int64_t before = kpGetByteCount();
  // One count is there from the start; the second comes from this thread.
  Handoff h = {kpCreateSemaphore(1), kpCreateSemaphore(0), {0}};
  ASSERT_NE(h.ready, nullptr);
  ASSERT_NE(h.done, nullptr);
  kpThread* worker = kpCreateThread(WaitTwiceThenAnswer, &h, "worker");
  // ready starts at one count, so the worker passes its first wait and blocks on the second; seen
  // still 0 after the yield shows it did not get past.
  kpYield();
  EXPECT_EQ(h.seen.load(), 0);
  kpSignalSemaphore(h.ready);
  // Waiting on done keeps seen from being read before the worker has stored 2.
  kpWaitSemaphore(h.done);
  EXPECT_EQ(h.seen.load(), 2);
  kpJoinThread(worker);
  kpDestroySemaphore(h.ready);
  kpDestroySemaphore(h.done);
  EXPECT_EQ(kpGetByteCount(), before);
}

}  // namespace
