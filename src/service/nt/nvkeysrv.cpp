// nvkeysrv.exe, the key service on NT: what the frame, the RPC server and the kernel ask of their host.
#include "kernel/host.h"
#include "nvkeysrv_events.h"
#include "service/nt/frame.h"
#include "service/nt/key_acl.h"
#include "service/nt/trace.h"
#include "service/rpc/blocks.h"
#include "service/rpc/server.h"
#include "support/last_error.h"

const NtServiceConfig NT_SERVICE = {
    .name = KEY_SERVICE_NAME,
    .display_name = "Norvane CSP Keys Storage And Usage Service",
    .type = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS,  // it asks for carriers and passwords
    .dependency = RPC_SERVICE_NAME,
    .dispatcher_failed_event = EVENT_DISPATCHER_FAILED,
    .status_failed_event = EVENT_STATUS_FAILED,
};

// The kernel is not made here but by the first acquisition, and a normal stop does not tear it down.
void ServiceStart(DWORD /*argc*/, char** /*argv*/) {
  constexpr DWORD LISTEN_WAIT_HINT_MS = 1000;
  if (!svc_set_key_acl()) svc_trace("nvkeysrv! ServiceStart: modify key acl FAIL\n");
  kernel_global_lock_init();
  svc_set_status(SERVICE_START_PENDING, NO_ERROR, LISTEN_WAIT_HINT_MS);
  if (!rpc_server_listen(svc_trace)) return;

  svc_set_status(SERVICE_RUNNING, NO_ERROR, 0);
  svc_report_event(EVENT_STARTED);

  svc_trace("nvkeysrv! Calling RpcSsDontSerializeContext\n");
  RpcSsDontSerializeContext();  // each context has its own lock

  svc_trace("nvkeysrv! Calling RpcMgmtWaitServerListen\n");
  const RPC_STATUS status = RpcMgmtWaitServerListen();
  svc_trace("nvkeysrv! RpcMgmtWaitServerListen returned: %#x\n", status);
  svc_report_event(EVENT_STOPPED);
}

void ServiceStop() {
  RpcMgmtStopServerListening(nullptr);
  RpcServerUnregisterIf(nullptr, nullptr, /*WaitForCallsToComplete=*/FALSE);
}

// The initialization service notices, and starts a new process.
void ServiceExit() {
  ServiceStop();
  ExitProcess(0);
}

bool ServiceSetup() {
  if (!svc_set_key_acl()) svc_trace("nvkeysrv! ServiceSetup: modify key acl\n");
  return true;
}

void ServicePreInstall() {}
void ServicePostRemove() {}
void ServiceRemoveCleanup() {}
bool ServiceOptionTest(const char* /*option*/) { return false; }
void ServiceOptionRun(HINSTANCE /*instance*/, const char* /*option*/) {}

bool ServiceImpersonate() {
  const RPC_STATUS status = RpcImpersonateClient(nullptr);
  if (status != RPC_S_OK) return fail(status);
  return true;
}

void ServiceRevert() { RpcRevertToSelf(); }

void* __RPC_USER MIDL_user_allocate(size_t size) {
  void* block = rpc_block_allocate(size);
  svc_trace("alloc:%p(%#X)\n", block, static_cast<unsigned>(size));
  return block;
}

void __RPC_USER MIDL_user_free(void* block) {
  svc_trace("free:%p\n", block);
  rpc_block_free(block);
}
