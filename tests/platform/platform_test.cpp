// Tests of the platform layer: ticks, thread names, semaphore, mutex, random bytes and the FP mode.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace {

TEST(Platform, TicksAreMonotonic) {
  uint64_t a = plat_ticks();
  uint64_t b = plat_ticks();
  EXPECT_LE(a, b);
  EXPECT_EQ(plat_tick_frequency(), 1e9);
}

// The deadline is on plat_ticks()'s own clock: the sleep never ends before it,
// and a deadline already past returns at once.
TEST(Platform, SleepUntilWakesNoEarlierThanItsDeadline) {
  const uint64_t deadline = plat_ticks() + 2000000;
  plat_sleep_until(deadline);
  EXPECT_GE(plat_ticks(), deadline);
  plat_sleep_until(0);
}

struct NameProbe {
  const char* name;
  char seen[32];
};

void NameAndRead(void* context) {
  auto* probe = static_cast<NameProbe*>(context);
  plat_thread_set_name(probe->name);
  EXPECT_TRUE(plat_thread_get_name(probe->seen, sizeof(probe->seen)));
}

TEST(Platform, ThreadNamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"kp_worker_07", "kp_worker_07"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno"},
      // 14 ASCII bytes then a two-byte character: the character would be cut, so it goes.
      {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
  };
  for (const Case& c : cases) {
    NameProbe probe{c.name, {}};
    plat_thread t;
    ASSERT_TRUE(plat_thread_start(&t, NameAndRead, &probe));
    plat_thread_join(&t);
    EXPECT_STREQ(probe.seen, c.expected);
  }
}

// Steps run on a helper thread, so that a lock or wait that never returns
// fails a test instead of hanging it.
template <typename State>
struct Helper {
  std::shared_ptr<State> state;  // shared with the thread, which may outlive the test
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  Helper(std::shared_ptr<State> s, void (*steps)(State&)) : state(std::move(s)) {
    thread = std::thread([st = state, d = done, steps] {
      steps(*st);
      d->store(true);
    });
  }
  // Whether the steps ended within the time; a helper still blocked after
  // its time is left behind.
  bool FinishesWithin(uint64_t ms) {
    const uint64_t deadline = plat_ticks() + ms * 1000000ull;
    while (!done->load() && plat_ticks() < deadline) plat_sleep_ms(1);
    if (done->load() && thread.joinable()) thread.join();
    return done->load();
  }
  ~Helper() {
    if (thread.joinable()) thread.detach();
  }
};

TEST(Platform, SemaphoreCountsSignals) {
  auto s = std::make_shared<plat_semaphore>();
  ASSERT_TRUE(plat_semaphore_init(s.get(), 2));
  Helper<plat_semaphore> three(s, [](plat_semaphore& sem) {
    plat_semaphore_wait(&sem);
    plat_semaphore_wait(&sem);
    plat_semaphore_signal(&sem);
    plat_semaphore_wait(&sem);
  });
  ASSERT_TRUE(three.FinishesWithin(5000)) << "two counts and one signal are three waits";
  // The count is spent: a fourth wait lasts until the next signal.
  Helper<plat_semaphore> fourth(s, [](plat_semaphore& sem) { plat_semaphore_wait(&sem); });
  EXPECT_FALSE(fourth.FinishesWithin(50));
  plat_semaphore_signal(s.get());
  ASSERT_TRUE(fourth.FinishesWithin(5000));
  plat_semaphore_destroy(s.get());
}

// A thread that holds the mutex takes it again; released as often as it was
// taken, it is free for another thread.
TEST(Platform, MutexIsRecursive) {
  auto m = std::make_shared<plat_mutex>();
  plat_mutex_init(m.get());
  Helper<plat_mutex> twice(m, [](plat_mutex& mutex) {
    plat_mutex_lock(&mutex);
    plat_mutex_lock(&mutex);
    plat_mutex_unlock(&mutex);
    plat_mutex_unlock(&mutex);
  });
  ASSERT_TRUE(twice.FinishesWithin(5000)) << "a second lock by its holder blocked";
  Helper<plat_mutex> other(m, [](plat_mutex& mutex) {
    plat_mutex_lock(&mutex);
    plat_mutex_unlock(&mutex);
  });
  ASSERT_TRUE(other.FinishesWithin(5000)) << "the mutex stayed held after two unlocks";
  plat_mutex_destroy(m.get());
}

TEST(Platform, RandomBytesAreNotConstant) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(plat_random_bytes(a, sizeof(a)));
  ASSERT_TRUE(plat_random_bytes(b, sizeof(b)));
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
}

TEST(Platform, DefaultFloatingPointEnvironmentKeepsSubnormals) {
  const uint32_t ftz = 1u << 15, daz = 1u << 6;
  EXPECT_EQ(plat_mxcsr_get() & (ftz | daz), 0u);
}

}  // namespace
