// The operating-system layer: every call kestu makes to the OS for time,
// threads, synchronisation, processor features and random bytes goes through
// here. It sits over POSIX and the C++ library; nothing above it includes an
// OS header.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdint>

// ---- Time -------------------------------------------------------------------

// Monotonic counter in nanoseconds; its frequency is plat_tick_frequency().
uint64_t plat_ticks();
// Counts per second of plat_ticks().
double plat_tick_frequency();
// Gives up the rest of the time slice.
void plat_yield();
// Sleeps the calling thread.
void plat_sleep_ms(uint32_t milliseconds);
// Sleeps until plat_ticks() reaches the deadline; a signal does not cut the
// wait short, and a deadline already past returns at once.
void plat_sleep_until(uint64_t deadline_ticks);

// ---- Mutex (recursive for its owner) ---------------------------------------

struct plat_mutex {
  pthread_mutex_t handle;
};
void plat_mutex_init(plat_mutex* m);
void plat_mutex_destroy(plat_mutex* m);
void plat_mutex_lock(plat_mutex* m);
void plat_mutex_unlock(plat_mutex* m);

// ---- Counting semaphore -----------------------------------------------------

struct plat_semaphore {
  sem_t handle;
};
[[nodiscard]] bool plat_semaphore_init(plat_semaphore* s, unsigned initial_count);
void plat_semaphore_destroy(plat_semaphore* s);
// Waits without time-out; a signal delivered to the thread does not end the wait.
void plat_semaphore_wait(plat_semaphore* s);
void plat_semaphore_signal(plat_semaphore* s);

// ---- Threads -----------------------------------------------------------------

using plat_thread_fn = void (*)(void* context);
struct plat_thread {
  pthread_t handle;
};
// Starts fn(context) on a new thread with default attributes.
[[nodiscard]] bool plat_thread_start(plat_thread* t, plat_thread_fn fn, void* context);
void plat_thread_join(plat_thread* t);
// Names the calling thread. The OS keeps 15 bytes; the name is cut on a UTF-8
// character boundary. Failure is silent.
void plat_thread_set_name(const char* utf8_name);
// Reads the calling thread's OS name into buf; false when it cannot be read.
[[nodiscard]] bool plat_thread_get_name(char* buf, size_t size);
// Number of processors the process may run on (at least 1).
int plat_cpu_count();

// ---- Processor ----------------------------------------------------------------

// True when the processor and the OS both support AVX2 (CPUID and XGETBV).
bool plat_cpu_has_avx2();
// The SSE control and status register, whose FTZ and DAZ bits decide whether
// subnormals survive.
uint32_t plat_mxcsr_get();
void plat_mxcsr_set(uint32_t value);

// ---- Random bytes -------------------------------------------------------------

// Fills buf with bytes from the OS's cryptographic generator; false on failure.
[[nodiscard]] bool plat_random_bytes(void* buf, size_t size);
// Fills buf as plat_random_bytes does, telling how far it came: size, the
// bytes drawn before the generator failed part way, or -1 when it failed
// before the first byte. For callers whose fallback depends on which.
int64_t plat_random_draw(void* buf, size_t size);
// Tests only: in every call above, the generator fails once this many bytes
// have been drawn (0: at once; negative, the default: never).
void plat_random_set_failure_after(int64_t bytes);

// Files and the process: platform/files.h. Sockets: platform/socket.h.
