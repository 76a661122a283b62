/*
 * Implements the platform layer over POSIX and the C++ library: a nanosecond monotonic clock and
 * sleeps, recursive mutexes, counting semaphores, threads with names, processor counts and
 * features, and random bytes from getrandom. Each wrapper is thin, and those whose system call can
 * be interrupted by a signal retry on EINTR. One process-wide atomic, set only through the test
 * hook, makes random draws fail after a chosen byte count; each draw reads it once.
 */
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <cpuid.h>
#include <immintrin.h>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

uint64_t plat_ticks() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are scaled to nanoseconds, so one tick is one nanosecond and plat_tick_frequency
  // returns 1e9 to match.
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

double plat_tick_frequency() { return 1e9; }

void plat_yield() { sched_yield(); }

void plat_sleep_ms(uint32_t milliseconds) {
  timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000l};
  // nanosleep writes the time still left into ts, so after a signal the loop sleeps only the
  // remainder, not the whole interval again.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// An absolute deadline, so a wake-up interrupted by a signal sleeps only the
// rest of the wait.
void plat_sleep_until(uint64_t deadline_ticks) {
  timespec ts{time_t(deadline_ticks / 1000000000ull), long(deadline_ticks % 1000000000ull)};
  // clock_nanosleep returns its error number instead of setting errno, hence the direct
  // comparison; a deadline already passed returns 0 at once.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void plat_mutex_init(plat_mutex* m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive: the owning thread may lock again, and must unlock as many times as it locked.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m->handle, &attr);
  pthread_mutexattr_destroy(&attr);
}

void plat_mutex_destroy(plat_mutex* m) { pthread_mutex_destroy(&m->handle); }
void plat_mutex_lock(plat_mutex* m) { pthread_mutex_lock(&m->handle); }
void plat_mutex_unlock(plat_mutex* m) { pthread_mutex_unlock(&m->handle); }

bool plat_semaphore_init(plat_semaphore* s, unsigned initial_count) {
  return sem_init(&s->handle, 0, initial_count) == 0;
}

void plat_semaphore_destroy(plat_semaphore* s) { sem_destroy(&s->handle); }

void plat_semaphore_wait(plat_semaphore* s) {
  while (sem_wait(&s->handle) != 0 && errno == EINTR) {
  }
}

void plat_semaphore_signal(plat_semaphore* s) { sem_post(&s->handle); }

namespace {
struct ThreadStart {
  plat_thread_fn fn;
  void* context;
};

void* thread_entry(void* arg) {
  // The new thread owns the heap block: it copies fn and context out and frees the block before
  // running fn.
  ThreadStart start = *static_cast<ThreadStart*>(arg);
  delete static_cast<ThreadStart*>(arg);
  start.fn(start.context);
  return nullptr;
}
}  // namespace

bool plat_thread_start(plat_thread* t, plat_thread_fn fn, void* context) {
  auto* start = new ThreadStart{fn, context};
  if (pthread_create(&t->handle, nullptr, thread_entry, start) != 0) {
    // The thread never started, so freeing the block falls to this side.
    delete start;
    return false;
  }
  return true;
}

void plat_thread_join(plat_thread* t) { pthread_join(t->handle, nullptr); }

void plat_thread_set_name(const char* utf8_name) {
  if (utf8_name == nullptr) return;
  constexpr size_t kMaxBytes = 15;
  char name[kMaxBytes + 1];
  size_t n = strnlen(utf8_name, kMaxBytes + 1);
  // strnlen stops at 16, so n above 15 means the name is too long and utf8_name[15] is readable.
  // Example: if bytes 14 and 15 form one two-byte character, byte 15 is a continuation, n steps
  // back to 14, and 14 bytes are kept.
  if (n > kMaxBytes) {
    n = kMaxBytes;
    // Step back over continuation bytes so no character is cut in half.
    while (n > 0 && (static_cast<unsigned char>(utf8_name[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(name, utf8_name, n);
  name[n] = 0;
  pthread_setname_np(pthread_self(), name);
}

bool plat_thread_get_name(char* buf, size_t size) { return pthread_getname_np(pthread_self(), buf, size) == 0; }

int plat_cpu_count() {
  cpu_set_t set;
  // The affinity mask counts only the processors this process may run on; the online count is the
  // fallback, and 1 the floor.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

__attribute__((target("xsave"))) static uint64_t read_xcr0() { return _xgetbv(0); }

bool plat_cpu_has_avx2() {
  unsigned eax, ebx, ecx, edx;
  // Leaf 7 must exist before the feature query at the end reads it.
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  // OSXSAVE is checked before XGETBV because that instruction can only run when it is set.
  if ((ecx & osxsave) == 0 || (ecx & avx) == 0) return false;
  uint64_t xcr0 = read_xcr0();
  // XGETBV tells what the OS has enabled; both bits of the mask must be set, or the processor's
  // feature bit alone is not enough.
  if ((xcr0 & 0x6) != 0x6) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & (1u << 5)) != 0;
}

uint32_t plat_mxcsr_get() { return _mm_getcsr(); }
void plat_mxcsr_set(uint32_t value) { _mm_setcsr(value); }

namespace {
std::atomic<int64_t> g_random_failure_after{-1};
}  // namespace

int64_t plat_random_draw(void* buf, size_t size) {
  auto* p = static_cast<unsigned char*>(buf);
  // Read once per call, so a change made during a draw applies from the next call.
  const int64_t fail_after = g_random_failure_after.load(std::memory_order_relaxed);
  size_t drawn = 0;
  while (drawn < size) {
    size_t want = size - drawn;
    // Example: size 10, fail_after 4: the first pass cuts want to 4; once those are drawn, the
    // second pass finds drawn at the limit and returns 4. With fail_after 0 nothing is drawn and
    // the result is -1.
    if (fail_after >= 0 && drawn + want > uint64_t(fail_after)) {
      if (drawn >= uint64_t(fail_after)) return drawn > 0 ? int64_t(drawn) : -1;
      want = size_t(fail_after) - drawn;
    }
    // getrandom may return fewer bytes than asked, so the loop goes on until size is reached; a
    // size of 0 returns 0 without a call.
    ssize_t got = getrandom(p + drawn, want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return drawn > 0 ? int64_t(drawn) : -1;
    }
    drawn += size_t(got);
  }
  return int64_t(drawn);
}

bool plat_random_bytes(void* buf, size_t size) { return plat_random_draw(buf, size) == int64_t(size); }

void plat_random_set_failure_after(int64_t bytes) { g_random_failure_after.store(bytes, std::memory_order_relaxed); }
