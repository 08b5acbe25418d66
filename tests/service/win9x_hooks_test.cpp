// The hooks of the Windows 9x key service, without its frame.
#include <future>

#include <gmock/gmock.h>

#include "kernel/handle_table.h"
#include "service/rpc/binding.h"
#include "service/win9x/frame.h"
#include "service/win9x/nvkeysrv9x.h"
#include "support/fault_guard.h"
#include "support/owned.h"

namespace {

DWORD WINAPI wait_for_stop(void* event) {
  ServiceWait(nullptr, static_cast<HANDLE>(event));
  return 0;
}

Handle waiter_on(HANDLE event) { return Handle(CreateThread(nullptr, 0, wait_for_stop, event, 0, nullptr)); }

TEST(Win9xHooks, OnlyTheStopEventEndsTheWait) {
  const Handle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const Handle waiter = waiter_on(stop.get());
  EXPECT_EQ(WaitForSingleObject(waiter.get(), 500), DWORD{WAIT_TIMEOUT});
  SetEvent(stop.get());
  EXPECT_EQ(WaitForSingleObject(waiter.get(), 5000), DWORD{WAIT_OBJECT_0});

  // Every wait on this handle fails at once, though the event is set.
  HANDLE unwaitable = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), stop.get(), GetCurrentProcess(), &unwaitable,
                              EVENT_MODIFY_STATE, FALSE, 0));
  const Handle owned(unwaitable);
  const Handle blind = waiter_on(unwaitable);
  EXPECT_EQ(WaitForSingleObject(blind.get(), 3000), DWORD{WAIT_TIMEOUT});
  TerminateThread(blind.get(), 0);
}

// Where a stop finds a call that does not return, as when another program holds a carrier's lock, it waits
// only so long, and the process can end.
TEST(Win9xHooks, AStopWaitsForACallInProgressOnlySoLong) {
  ASSERT_TRUE(ServiceStart(nullptr));
  rwlock_enter(kernel_global_lock, RWLOCK_READ_WRITE);  // where an acquisition waits
  std::future<RpcStatus> call = std::async(std::launch::async, [] {
    RpcStatus status = 0;
    KeyServiceContext context = nullptr;
    const Fault fault = fault_guard(
        [&] { status = rpc_acquire_context(&context, nullptr, CRYPT_VERIFYCONTEXT, nullptr, nullptr); });
    return fault.value_or(status);
  });
  // A thread that waits for a critical section counts itself in, beyond its holder.
  for (int wait = 0; wait < 500 && kernel_global_lock.section.LockCount < 1; ++wait) Sleep(10);
  EXPECT_GE(kernel_global_lock.section.LockCount, 1) << "the call did not arrive";

  constexpr DWORD LIMIT_MS = 100;
  const DWORD start = GetTickCount();
  std::future<bool> stop = std::async(std::launch::async, [] { return key_service_stop(LIMIT_MS); });
  EXPECT_EQ(stop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_GE(GetTickCount() - start, LIMIT_MS - 20);  // the clock ticks in steps of about 16 ms
  rwlock_leave(kernel_global_lock, RWLOCK_READ_WRITE);
  EXPECT_FALSE(stop.get());  // the call had not returned
  EXPECT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace

handle_t __RPC_USER RpcContainerName_bind(RpcContainerName /*container*/) {
  return rpc_bind(RPC_ENDPOINT).release();
}

void __RPC_USER RpcContainerName_unbind(RpcContainerName /*container*/, handle_t binding) {
  rpc_binding_free(binding);
}
