// The hooks of the Windows 9x key service, without its frame.
#include <gmock/gmock.h>

#include "service/win9x/frame.h"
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

}  // namespace
