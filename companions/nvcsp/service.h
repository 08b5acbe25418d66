// How nvcsp.dll reaches the key service: the service's contexts, and the guard around every call.
//
// Each context has an association of the RPC runtime to itself. Wine's runtime keeps one association for each
// spelling of an endpoint, and a connection joins the association group that the first call over it settles,
// so contexts that share a spelling and are acquired at once can land in different groups, where each fails
// whenever its call takes a connection of the other. So each context is acquired through a spelling of the
// endpoint that no other live context of the process uses, and once it is released its association is gone,
// with the connections and the service's threads that served them. On Windows every binding has an
// association of its own, and the spelling changes nothing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "service/rpc/endpoint.h"
#include "support/fault_guard.h"

// How long a thread that waits for others of the library sleeps between looks.
constexpr DWORD WAIT_STEP_MS = 1;

// A context of the key service, and the spelling of the endpoint that its association goes by.
struct ServiceContext {
  KeyServiceContext handle = nullptr;
  uint16_t spelling = 0;

  explicit operator bool() const { return handle != nullptr; }
};

// Runs `RpcStatus call()`. The RPC runtime reports an absent or dying service by an exception, whose code
// becomes the last error just as the service's own status does.
template <class Call>
bool forward(Call call) {
  RpcStatus status = ERROR_SUCCESS;
  const Fault fault = fault_guard([&] { status = call(); });
  SetLastError(fault.value_or(status));
  return !fault && status == ERROR_SUCCESS;
}

// A new context of the key service; an empty one where CRYPT_DELETEKEYSET leaves none.
bool service_acquire(ServiceContext* context, const char* container, DWORD flags);

// Gives the context back, and empties it; no call may be using it. NTE_BAD_FLAGS leaves it as it was. Where
// the service does not answer, our half goes all the same.
bool service_release(ServiceContext& context, DWORD flags);
