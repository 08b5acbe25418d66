#include "service/rpc/server.h"

#include "support/last_error.h"

bool rpc_server_listen(RpcTrace trace) {
  RPC_STATUS status =
      RpcServerUseProtseqEpA(rpc_text(RPC_PROTOCOL), RPC_MAX_CALLS, rpc_text(RPC_ENDPOINT), nullptr);
  trace("nvkeysrv! RpcServerUseProtseqEp returned %#x\n", status);
  if (status != RPC_S_OK) return fail(status);

  status = RpcServerRegisterIf(rpcmgr_KeyServiceRpc_v1_0_s_ifspec, nullptr, nullptr);
  trace("nvkeysrv! RpcServerRegisterIf returned %#x\n", status);
  if (status != RPC_S_OK) return fail(status);

  trace("nvkeysrv! Calling RpcServerListen\n");
  status = RpcServerListen(/*MinimumCallThreads=*/1, RPC_MAX_CALLS, /*DontWait=*/TRUE);
  trace("nvkeysrv! RpcServerListen returned: %#x\n", status);
  if (status != RPC_S_OK) return fail(status);
  return true;
}
