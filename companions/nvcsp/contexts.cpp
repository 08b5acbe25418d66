// Reaching the key service: acquiring and releasing contexts.
#include <array>

#include "companions/nvcsp/calls.h"
#include "companions/nvcsp/providers.h"
#include "service/rpc/binding.h"
#include "service/rpc/blocks.h"
#include "support/thread_slot.h"

namespace {

// After a failed call, Wine's RPC runtime can cling for good to its association with a service that has since
// been restarted, and then fails every call to that endpoint without making it. It tells associations apart
// by the spelling of the endpoint, whose case does not matter otherwise. So an acquisition that fails in this
// way is tried again in other letters.
constexpr unsigned SPELLINGS = 256;
using Endpoint = std::array<char, sizeof RPC_ENDPOINT>;

Endpoint spell_endpoint(unsigned number) {
  constexpr char CASE_BIT = 'a' ^ 'A';
  Endpoint endpoint = std::to_array(RPC_ENDPOINT);
  for (size_t letter = 0; number != 0; ++letter, number /= 2) {
    if (number % 2) endpoint[letter] ^= CASE_BIT;
  }
  return endpoint;
}

// The stubs ask for a binding in the middle of the call, and pass on nothing that could say which.
const ThreadSlot endpoint_of_call;

}  // namespace

bool service_acquire(KeyServiceContext* context, const char* container, DWORD flags) {
  if (!endpoint_of_call.allocated()) return refuse(NTE_NO_MEMORY);
  for (unsigned spelling = 0; spelling < SPELLINGS; ++spelling) {
    const Endpoint endpoint = spell_endpoint(spelling);
    endpoint_of_call.set(endpoint.data());
    *context = nullptr;
    if (forward([&] { return rpc_acquire_context(context, container, flags, nullptr, nullptr); })) {
      return true;
    }
    if (!last_error_is(RPC_S_CALL_FAILED_DNE)) break;
  }
  return false;
}

bool service_release(KeyServiceContext& context, DWORD flags) {
  if (forward([&] { return rpc_release_context(&context, flags); })) return true;
  if (context && !last_error_is(NTE_BAD_FLAGS)) {
    // The service is gone, and the caller will not try again. Our half of the handle holds a connection.
    const LastErrorKeeper keep;
    fault_guard([&] { RpcSsDestroyClientContext(&context); });
  }
  return false;
}

// The platform's function table stays behind: its callbacks mean nothing in another process.
BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, const char* container, DWORD flags,
                             const VTableProvStruc* /*caller*/) {
  if (!provider) return refuse(ERROR_INVALID_PARAMETER);
  return provider_acquire(provider, container, flags);
}

BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD flags) { return provider_release(provider, flags); }

// A binding for each context, so that each has the identity of the thread that acquired it.
handle_t __RPC_USER RpcContainerName_bind(RpcContainerName /*container*/) {
  const handle_t binding = rpc_bind(static_cast<const char*>(endpoint_of_call.get())).release();
  if (!binding) RpcRaiseException(static_cast<RPC_STATUS>(GetLastError()));
  return binding;
}

void __RPC_USER RpcContainerName_unbind(RpcContainerName /*container*/, handle_t binding) {
  rpc_binding_free(binding);
}

void* __RPC_USER MIDL_user_allocate(size_t size) { return rpc_block_allocate(size); }
void __RPC_USER MIDL_user_free(void* block) { rpc_block_free(block); }
