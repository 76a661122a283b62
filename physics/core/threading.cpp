/*
 * Thin wrappers that put the platform layer's mutex, semaphore and thread behind records allocated
 * with kpAlloc. The semaphore and thread creators free their record and return null when the
 * platform call fails, and each destroy or join releases the platform object before the record.
 */
#include "physics/core/threading.h"

#include <cstdio>
#include <cstring>

#include "physics/core/core.h"

void kpYield() { plat_yield(); }

kpMutex* kpCreateMutex() {
  auto* mutex = static_cast<kpMutex*>(kpAlloc(sizeof(kpMutex)));
  plat_mutex_init(&mutex->section);
  return mutex;
}

void kpDestroyMutex(kpMutex* mutex) {
  plat_mutex_destroy(&mutex->section);
  memset(mutex, 0, sizeof(kpMutex));
  kpFree(mutex, sizeof(kpMutex));
}

void kpLockMutex(kpMutex* mutex) { plat_mutex_lock(&mutex->section); }
void kpUnlockMutex(kpMutex* mutex) { plat_mutex_unlock(&mutex->section); }

kpSemaphore* kpCreateSemaphore(int initialCount) {
  auto* semaphore = static_cast<kpSemaphore*>(kpAlloc(sizeof(kpSemaphore)));
  // A negative count is refused before the cast would wrap it to a huge unsigned value.
  if (initialCount < 0 || !plat_semaphore_init(&semaphore->handle, unsigned(initialCount))) {
    kpFree(semaphore, sizeof(kpSemaphore));
    return nullptr;
  }
  return semaphore;
}

void kpDestroySemaphore(kpSemaphore* semaphore) {
  plat_semaphore_destroy(&semaphore->handle);
  kpFree(semaphore, sizeof(kpSemaphore));
}

void kpWaitSemaphore(kpSemaphore* semaphore) { plat_semaphore_wait(&semaphore->handle); }
void kpSignalSemaphore(kpSemaphore* semaphore) { plat_semaphore_signal(&semaphore->handle); }

namespace {
// Adapts the platform's entry signature to kpThreadStart, which receives the record as its
// argument.
void RunThread(void* record) { kpThreadStart(static_cast<kpThread*>(record)); }
}  // namespace

kpThread* kpCreateThread(kpThreadFcn* function, void* context, const char* name) {
  auto* thread = static_cast<kpThread*>(kpAllocZero(sizeof(kpThread)));
  thread->function = function;
  thread->context = context;
  // snprintf truncates to 31 characters; a null name stores an empty string, which makes
  // kpThreadStart skip naming.
  snprintf(thread->name, sizeof(thread->name), "%s", name != nullptr ? name : "");
  if (!plat_thread_start(&thread->handle, RunThread, thread)) {
    kpFree(thread, sizeof(kpThread));
    return nullptr;
  }
  return thread;
}

int kpThreadStart(kpThread* thread) {
  // Naming is best effort: a thread whose name the OS refuses still runs.
  if (thread->name[0] != 0) plat_thread_set_name(thread->name);
  thread->function(thread->context);
  return 0;
}

void kpJoinThread(kpThread* thread) {
  if (thread == nullptr) return;
  plat_thread_join(&thread->handle);
  // Cleared before the free, as the mutex record is.
  memset(thread, 0, sizeof(kpThread));
  kpFree(thread, sizeof(kpThread));
}
