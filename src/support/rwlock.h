// The system's lock, and the guard that holds one for a scope.
#pragma once

#include <windows.h>

#include "support/fault_guard.h"

// Callers say whether they read or write, but every mode excludes every other. Re-entrant.
struct RwLock {
  CRITICAL_SECTION section;
};

constexpr unsigned RWLOCK_READ_WRITE = 3;

inline bool rwlock_init(RwLock& lock) {
  InitializeCriticalSection(&lock.section);
  return true;
}

inline void rwlock_delete(RwLock& lock) { DeleteCriticalSection(&lock.section); }
inline void rwlock_enter(RwLock& lock, unsigned /*mode*/) { EnterCriticalSection(&lock.section); }
// Enters only if no other thread holds it.
inline bool rwlock_try_enter(RwLock& lock, unsigned /*mode*/) {
  return TryEnterCriticalSection(&lock.section);
}
inline void rwlock_leave(RwLock& lock, unsigned /*mode*/) { LeaveCriticalSection(&lock.section); }

// Holds the lock to the end of the scope; a fault that passes through the scope releases it too.
class LockGuard {
 public:
  explicit LockGuard(RwLock& lock) : held_(leave, enter(lock)) {}

 private:
  static RwLock* enter(RwLock& lock) {
    rwlock_enter(lock, RWLOCK_READ_WRITE);
    return &lock;
  }
  static void leave(void* lock) { rwlock_leave(*static_cast<RwLock*>(lock), RWLOCK_READ_WRITE); }

  Held held_;
};
