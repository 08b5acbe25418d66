#include "service/rpc/server.h"

#include "kernel/callers.h"
#include "kernel/host.h"
#include "support/last_error.h"
#include "support/outside_library.h"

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

// The process at the other end of the local call in progress, as the transport knows it. Older runtimes
// cannot tell, and have no such function.
DWORD ServiceCaller() {
  using InquireProcess = RPC_STATUS RPC_ENTRY(RPC_BINDING_HANDLE binding, unsigned long* process);
  static InquireProcess* const inquire = [] {
    InquireProcess* entry = nullptr;
    extlib_bind(GetModuleHandleA("rpcrt4.dll"), "I_RpcBindingInqLocalClientPID", entry);
    return entry;
  }();
  const LastErrorKeeper keep;
  unsigned long process = CALLER_UNKNOWN;
  return inquire && inquire(nullptr, &process) == RPC_S_OK ? process : CALLER_UNKNOWN;
}
