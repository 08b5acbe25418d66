// How nvcsp.dll makes its calls to the key service.
//
// The library keeps no state. A provider handle is the RPC context handle; key and hash handles are the
// service's own.
#pragma once

#include <algorithm>

#include "service/rpc/endpoint.h"
#include "support/fault_guard.h"
#include "support/last_error.h"
#include "support/provider_operations.h"

inline KeyServiceContext context_of(HCRYPTPROV provider) {
  return reinterpret_cast<KeyServiceContext>(provider);
}

// A value too wide for the wire must not turn into someone's handle; the service never issues the largest.
inline RpcWord wire_handle(ULONG_PTR handle) {
  return static_cast<RpcWord>(std::min<ULONG_PTR>(handle, UINT32_MAX));
}

// fail(), for the exported functions' BOOL.
inline bool refuse(DWORD code) { return fail(code); }

// Runs `RpcStatus call()`. The RPC runtime reports an absent or dying service by an exception, whose code
// becomes the last error just as the service's own status does.
template <class Call>
bool forward(Call call) {
  RpcStatus status = ERROR_SUCCESS;
  const Fault fault = fault_guard([&] { status = call(); });
  SetLastError(fault.value_or(status));
  return !fault && status == ERROR_SUCCESS;
}

// For an operation that makes an object: `RpcStatus call(RpcWord* handle)`.
template <class Call>
bool forward_creation(ULONG_PTR* created, Call call) {
  if (!created) return fail(ERROR_INVALID_PARAMETER);
  RpcWord handle = 0;
  if (!forward([&] { return call(&handle); })) return false;
  *created = handle;
  return true;
}

// For an operation of the two-call protocol: `RpcStatus call(BYTE* data, RpcWord* length)`. The service
// cannot name a size above that of the buffer it was sent, so a buffer too short costs a second call.
template <class Call>
bool forward_query(BYTE* data, DWORD* length, Call call) {
  if (!length) return fail(ERROR_INVALID_PARAMETER);
  if (forward([&] { return call(data, length); })) return true;
  if (!last_error_is(ERROR_MORE_DATA) || !forward([&] { return call(nullptr, length); })) return false;
  return fail(ERROR_MORE_DATA);
}
