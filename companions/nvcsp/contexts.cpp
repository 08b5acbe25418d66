// Reaching the key service: acquiring and releasing contexts.
#include "companions/nvcsp/calls.h"
#include "service/rpc/binding.h"
#include "service/rpc/blocks.h"

// The platform's function table stays behind: its callbacks mean nothing in another process.
BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, const char* container, DWORD flags,
                             const VTableProvStruc* /*caller*/) {
  if (!provider) return refuse(ERROR_INVALID_PARAMETER);
  KeyServiceContext context = nullptr;
  if (!forward([&] { return rpc_acquire_context(&context, container, flags, nullptr, nullptr); })) return FALSE;
  *provider = reinterpret_cast<HCRYPTPROV>(context);
  return TRUE;
}

BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (!provider) return refuse(NTE_BAD_UID);
  KeyServiceContext context = context_of(provider);
  if (forward([&] { return rpc_release_context(&context, flags); })) return TRUE;
  if (context && !last_error_is(NTE_BAD_FLAGS)) {
    // The service is gone, and the caller will not try again. Our half of the handle holds a connection.
    const LastErrorKeeper keep;
    fault_guard([&] { RpcSsDestroyClientContext(&context); });
  }
  return FALSE;
}

// A binding for each context, so that each has the identity of the thread that acquired it.
handle_t __RPC_USER RpcContainerName_bind(RpcContainerName /*container*/) {
  const handle_t binding = rpc_bind(RPC_ENDPOINT).release();
  if (!binding) RpcRaiseException(static_cast<RPC_STATUS>(GetLastError()));
  return binding;
}

void __RPC_USER RpcContainerName_unbind(RpcContainerName /*container*/, handle_t binding) {
  rpc_binding_free(binding);
}

void* __RPC_USER MIDL_user_allocate(size_t size) { return rpc_block_allocate(size); }
void __RPC_USER MIDL_user_free(void* block) { rpc_block_free(block); }
