// Serves empty calls, from a process of its own as the key service does, until it is ended.
#include <cstdlib>

#include "bench/empty_call.h"
#include "service/rpc/server.h"

void rpcmgr_empty_call(handle_t /*binding*/) {}

void rpcmgr_impersonated_call(handle_t /*binding*/) {
  if (const RPC_STATUS status = RpcImpersonateClient(nullptr)) RpcRaiseException(status);
  RpcRevertToSelf();
}

void rpcmgr_open_context(handle_t /*binding*/, EmptyContext* context) {
  static int record;
  *context = &record;
}

void rpcmgr_impersonated_context_call(EmptyContext /*context*/) { rpcmgr_impersonated_call(nullptr); }

void rpcmgr_close_context(EmptyContext* context) { *context = nullptr; }

void __RPC_USER EmptyContext_rundown(EmptyContext /*context*/) {}

int main() {
  const bool served =
      RpcServerUseProtseqEpA(rpc_text(RPC_PROTOCOL), RPC_MAX_CALLS, rpc_text(EMPTY_CALL_ENDPOINT), nullptr) ==
          RPC_S_OK &&
      RpcServerRegisterIf(rpcmgr_EmptyCall_v1_0_s_ifspec, nullptr, nullptr) == RPC_S_OK &&
      RpcServerListen(/*MinimumCallThreads=*/1, RPC_MAX_CALLS, /*DontWait=*/FALSE) == RPC_S_OK;
  return served ? EXIT_SUCCESS : EXIT_FAILURE;
}
