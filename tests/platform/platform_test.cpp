// Tests of the platform layer: ticks, thread names, semaphore, mutex, random bytes and the FP mode.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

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

TEST(Platform, SemaphoreCountsSignals) {
  plat_semaphore s;
  ASSERT_TRUE(plat_semaphore_init(&s, 2));
  plat_semaphore_wait(&s);
  plat_semaphore_wait(&s);
  plat_semaphore_signal(&s);
  plat_semaphore_wait(&s);
  plat_semaphore_destroy(&s);
}

TEST(Platform, MutexIsRecursive) {
  plat_mutex m;
  plat_mutex_init(&m);
  plat_mutex_lock(&m);
  plat_mutex_lock(&m);
  plat_mutex_unlock(&m);
  plat_mutex_unlock(&m);
  plat_mutex_destroy(&m);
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
