#include "support/fault_guard.h"

#include <array>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/rwlock.h"
#include "tests/support/data.h"

namespace {

void raise(DWORD code) { RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

bool free_for_others(RwLock& lock) {
  bool entered = false;
  std::thread([&] {
    entered = TryEnterCriticalSection(&lock.section);
    if (entered) rwlock_leave(lock, RWLOCK_READ_WRITE);
  }).join();
  return entered;
}

TEST(FaultGuard, ReportsWhatEndedTheWorkAndKeepsTheLastError) {
  const GuardedBytes guarded({});
  EXPECT_EQ(fault_guard([&] { *static_cast<volatile uint8_t*>(guarded.bytes().data()) = 1; }),
            Fault(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(fault_guard([] { raise(0); }), Fault(0));
  EXPECT_EQ(fault_guard([] { SetLastError(5); }), Fault());
  EXPECT_EQ(GetLastError(), 5u);
}

// The compiler lines up locals by the stack's alignment, which it takes for granted on x86 too.
TEST(FaultGuard, TheWorkFindsTheStackAlignedAsTheCompilerTakesIt) {
  const Fault fault = fault_guard([] {
    alignas(16) volatile uint8_t bytes[16] = {};
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
    std::array<uint64_t, 4> quarters = {};  // the checked build traps where it lies out of line
    EXPECT_EQ(reinterpret_cast<uintptr_t>(quarters.data()) % alignof(uint64_t), 0u);
  });
  EXPECT_EQ(fault, Fault());
}

TEST(FaultGuard, ReleasesTheLocksTakenInsideItAndNoOthers) {
  RwLock outer, inner;
  rwlock_init(outer);
  rwlock_init(inner);
  fault_guard([&] {
    const LockGuard held(outer);
    fault_guard([&] {
      const LockGuard once(inner);
      const LockGuard twice(inner);
      const LockGuard again(outer);
      raise(1);
    });
    EXPECT_TRUE(free_for_others(inner));
    EXPECT_FALSE(free_for_others(outer));
    raise(2);
  });
  EXPECT_TRUE(free_for_others(outer));
  rwlock_delete(outer);
  rwlock_delete(inner);
}

TEST(FaultGuard, ReleasesEachThingOnceInReverseOrderEvenIfAReleaseFaults) {
  std::string order;
  const Fault fault = fault_guard([&] {
    const Held first([](void* log) { *static_cast<std::string*>(log) += "a"; }, &order);
    {
      const Held ended([](void* log) { *static_cast<std::string*>(log) += "b"; }, &order);
    }
    const Held faulty([](void*) { raise(2); }, nullptr);
    const Held last([](void* log) { *static_cast<std::string*>(log) += "c"; }, &order);
    raise(1);
  });
  EXPECT_EQ(fault, Fault(1));
  EXPECT_EQ(order, "bca");
}

}  // namespace
