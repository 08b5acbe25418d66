// nvkeysrv9x.exe, the key service on Windows 9x: what the frame, the RPC server and the kernel ask of their
// host. That platform has no identities to assume, no access lists and no event log.
#include "service/win9x/nvkeysrv9x.h"

#include "kernel/host.h"
#include "service/rpc/blocks.h"
#include "service/rpc/server.h"
#include "service/win9x/frame.h"
#include "support/owned.h"

namespace {

void no_trace(const char* /*format*/, ...) {}

// Ends when the server has stopped listening and the calls in progress have returned.
Handle rpc_wait_thread;

DWORD WINAPI svc_rpc_wait_thread(void* /*argument*/) { return RpcMgmtWaitServerListen(); }

}  // namespace

const Win9xServiceConfig WIN9X_SERVICE = {
    .names = KEY_SERVICE_9X_NAMES,
    .display_name = "Norvane CSP Keys Saving and Processing Service",
};

bool ServiceStart(HINSTANCE /*instance*/) {
  kernel_global_lock_init();
  if (!rpc_server_listen(no_trace)) return false;
  RpcSsDontSerializeContext();  // each context has its own lock
  rpc_wait_thread.reset(CreateThread(nullptr, 0, svc_rpc_wait_thread, nullptr, 0, nullptr));
  return rpc_wait_thread != nullptr;
}

// Only the event ends serving. A wait that fails is tried again, after a pause so as not to take a processor
// for good.
void ServiceWait(HINSTANCE /*instance*/, HANDLE stop_event) {
  constexpr DWORD FAILED_WAIT_PAUSE_MS = 1000;
  while (WaitForSingleObject(stop_event, INFINITE) != WAIT_OBJECT_0) Sleep(FAILED_WAIT_PAUSE_MS);
}

bool key_service_stop(DWORD limit_ms) {
  RpcMgmtStopServerListening(nullptr);
  return WaitForSingleObject(rpc_wait_thread.get(), limit_ms) == WAIT_OBJECT_0;
}

// The process ends when this returns.
bool ServiceStop(HINSTANCE /*instance*/) {
  key_service_stop(CALLS_RETURN_MS);
  return true;
}

// The process goes on serving, and the next acquisition creates a new kernel.
void ServiceExit() {}

void ServicePreServe() {}
bool ServiceSetup() { return true; }
void ServiceRemoveCleanup() {}
bool ServiceOptionTest(const char* /*option*/) { return false; }
void ServiceOptionRun(HINSTANCE /*instance*/, const char* /*option*/) {}

bool ServiceImpersonate() { return true; }
void ServiceRevert() {}

void* __RPC_USER MIDL_user_allocate(size_t size) { return rpc_block_allocate(size); }
void __RPC_USER MIDL_user_free(void* block) { rpc_block_free(block); }
