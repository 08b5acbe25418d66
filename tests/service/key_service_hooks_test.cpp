// The NT key service's own hooks, as the manager routines call them.
#include <gmock/gmock.h>

#include "kernel/host.h"
#include "service/rpc/server.h"
#include "support/provider.h"

namespace {

TEST(KeyServiceHooks, WithoutAClientToImpersonateARequestRunsNothing) {
  kernel_global_lock_init();
  EXPECT_FALSE(ServiceImpersonate());
  const DWORD refused = GetLastError();
  EXPECT_THAT(refused, testing::AnyOf(RPC_S_NO_CALL_ACTIVE, RPC_S_INVALID_BINDING));  // Windows, Wine

  KeyServiceContext context = nullptr;
  EXPECT_EQ(rpcmgr_acquire_context(&context, nullptr, CRYPT_VERIFYCONTEXT, nullptr, nullptr), refused);
  EXPECT_EQ(context, nullptr);
}

}  // namespace
