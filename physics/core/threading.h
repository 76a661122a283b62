// Internal to the engine; not part of physics/kp.h.
// The engine's threads and synchronisation: a recursive mutex (recordings), a
// counting semaphore (the scheduler's only blocking primitive), named threads
// and a yield. Every record is allocated through kpAlloc, so it is counted.
#pragma once

#include "platform/platform.h"

// ---- Yield ---------------------------------------------------------------------

// Gives up the rest of the time slice to another ready thread.
void kpYield();

// ---- Mutex (recursive for its owner) ----------------------------------------------

typedef struct kpMutex {
  plat_mutex section;
} kpMutex;

kpMutex* kpCreateMutex();
void kpDestroyMutex(kpMutex* mutex);
void kpLockMutex(kpMutex* mutex);
void kpUnlockMutex(kpMutex* mutex);

// ---- Counting semaphore (maximum count 0x7fffffff) ---------------------------------

typedef struct kpSemaphore {
  plat_semaphore handle;
} kpSemaphore;

// Null when the operating system refuses the semaphore.
kpSemaphore* kpCreateSemaphore(int initialCount);
void kpDestroySemaphore(kpSemaphore* semaphore);
// Waits without time-out; a signal delivered to the thread does not end the wait.
void kpWaitSemaphore(kpSemaphore* semaphore);
void kpSignalSemaphore(kpSemaphore* semaphore);

// ---- Threads ----------------------------------------------------------------------

typedef void kpThreadFcn(void* context);

typedef struct kpThread {
  plat_thread handle;
  kpThreadFcn* function;
  void* context;
  // Zero-terminated, at most 31 characters; the OS shows the first 15 bytes.
  char name[32];
} kpThread;

// Starts function(context) on a new thread named `name` (may be null). Null
// when the operating system cannot start the thread.
kpThread* kpCreateThread(kpThreadFcn* function, void* context, const char* name);
// Entry of every engine thread: names it, then runs its function; returns 0.
int kpThreadStart(kpThread* thread);
// Waits for the thread, then releases its record. Null does nothing.
void kpJoinThread(kpThread* thread);
