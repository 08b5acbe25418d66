// The frame around all 25 operations: the context and its lock, the gate, the fatal stop, the reported code.
//
// A fault in an operation stops the kernel. From then on operations are refused; when those in progress
// have ended, the thread of the first fault tears the kernel down, and the next acquisition starts a new one.
#pragma once

#include "kernel/context.h"
#include "kernel/operation_rules.h"

// One operation on a context, whose lock is held.
struct Call {
  ProviderContext& context;
  bool handle_refused = false;  // such a call does not reach the gate
};

// These accept only an object of the call's own context, and fail with NTE_BAD_KEY or NTE_BAD_HASH.
bool call_key(Call& call, HCRYPTKEY handle, KeyObject*& key);
bool call_hash(Call& call, HCRYPTHASH handle, HashObject*& hash);
// A handle of zero leaves the pointer as it is.
bool call_optional_key(Call& call, HCRYPTKEY handle, KeyObject*& key);
bool call_optional_hash(Call& call, HCRYPTHASH handle, HashObject*& hash);
// A key or a hash.
bool call_object(Call& call, HCRYPTKEY handle, ObjectHeader*& object);

BOOL frame_guard_call(Operation operation, bool (*work)(void*), void* closure);
bool frame_context_call(Operation operation, HCRYPTPROV provider, bool (*body)(void*, Call&), void* closure);

// The outer half of the frame, for `bool work()` that has no context yet and sees to the gate itself.
template <class Work>
BOOL frame_guard(Operation operation, Work work) {
  return frame_guard_call(
      operation, [](void* closure) -> bool { return (*static_cast<Work*>(closure))(); }, &work);
}

// The whole frame, around `bool body(Call&)`.
template <class Body>
BOOL frame_run(Operation operation, HCRYPTPROV provider, Body body) {
  const auto call_body = [](void* closure, Call& call) -> bool {
    return (*static_cast<Body*>(closure))(call);
  };
  return frame_guard(operation, [&] { return frame_context_call(operation, provider, call_body, &body); });
}
