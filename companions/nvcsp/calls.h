// How the exported operations make their calls to the key service, each in the context of its provider.
//
// A provider handle is the library's own (providers.h); key and hash handles are the service's.
#pragma once

#include <algorithm>

#include "companions/nvcsp/providers.h"
#include "companions/nvcsp/service.h"
#include "support/last_error.h"
#include "support/provider_operations.h"

// A value too wide for the wire must not turn into someone's handle; the service never issues the largest.
inline RpcWord wire_handle(ULONG_PTR handle) {
  return static_cast<RpcWord>(std::min<ULONG_PTR>(handle, UINT32_MAX));
}

// fail(), for the exported functions' BOOL.
inline bool refuse(DWORD code) { return fail(code); }

// Runs `bool work(KeyServiceContext context)` in the provider's context.
template <class Work>
bool in_context(HCRYPTPROV provider, CallEffect effect, Work work) {
  return provider_call(
      provider, effect,
      [](KeyServiceContext context, void* closure) { return (*static_cast<Work*>(closure))(context); },
      &work);
}

// Runs `RpcStatus call(KeyServiceContext context)` in the provider's context.
template <class Call>
bool forward_in(HCRYPTPROV provider, Call call, CallEffect effect = {}) {
  return in_context(provider, effect,
                    [&](KeyServiceContext context) { return forward([&] { return call(context); }); });
}

// For an operation that makes an object: `RpcStatus call(KeyServiceContext context, RpcWord* handle)`.
template <class Call>
bool forward_creation(HCRYPTPROV provider, ULONG_PTR* created, Call call) {
  if (!created) return fail(ERROR_INVALID_PARAMETER);
  RpcWord handle = 0;
  if (!forward_in(provider, [&](KeyServiceContext context) { return call(context, &handle); },
                  {.kind = CallEffect::MAKES_OBJECT})) {
    return false;
  }
  *created = handle;
  return true;
}

// For an operation of the two-call protocol: `RpcStatus call(KeyServiceContext context, BYTE* data,
// RpcWord* length)`. The service cannot name a size above that of the buffer it was sent, so a buffer too
// short costs a second call.
template <class Call>
bool forward_query(HCRYPTPROV provider, BYTE* data, DWORD* length, Call call, CallEffect effect = {}) {
  if (!length) return fail(ERROR_INVALID_PARAMETER);
  return in_context(provider, effect, [&](KeyServiceContext context) -> bool {
    if (forward([&] { return call(context, data, length); })) return true;
    if (!last_error_is(ERROR_MORE_DATA)) return false;
    return forward([&] { return call(context, nullptr, length); }) && refuse(ERROR_MORE_DATA);
  });
}
