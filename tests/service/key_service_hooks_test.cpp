// The NT key service's own hooks, as the manager routines call them.
#include <gmock/gmock.h>

#include "kernel/host.h"
#include "service/rpc/server.h"
#include "support/provider.h"
#include "tests/support/machine.h"

namespace {

// The kernel can be made, so that an operation that runs after all does not end this program in ServiceExit.
TEST(KeyServiceHooks, WithoutAClientToImpersonateARequestRunsNothing) {
  register_app_path("kcsupport.dll");
  register_app_path("kcrandom.dll");
  kernel_global_lock_init();
  ASSERT_FALSE(ServiceImpersonate());
  const DWORD refused = GetLastError();
  EXPECT_THAT(refused, testing::AnyOf(RPC_S_NO_CALL_ACTIVE, RPC_S_INVALID_BINDING));  // Windows, Wine

  KeyServiceContext context = nullptr;
  EXPECT_EQ(rpcmgr_acquire_context(&context, nullptr, CRYPT_VERIFYCONTEXT, nullptr, nullptr), refused);
  EXPECT_EQ(context, nullptr);
}

}  // namespace
