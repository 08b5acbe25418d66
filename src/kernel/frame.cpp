#include "kernel/frame.h"

#include "core/tester.h"
#include "kernel/callers.h"
#include "kernel/handle_table.h"
#include "kernel/kernel.h"

namespace {

// The number of operations in progress, and this bit from a fault until the kernel is gone.
constexpr uint32_t STOPPING = 0x80000000;
std::atomic<uint32_t> traffic;

constexpr DWORD STOP_POLL_MS = 5;

bool admit() {
  uint32_t seen = traffic;
  while (!(seen & STOPPING)) {
    if (traffic.compare_exchange_weak(seen, seen + 1)) return true;
  }
  return false;
}

// The guard has released every lock of this thread, so the operations that it waits for can end.
void fatal_stop() {
  while (traffic != STOPPING) Sleep(STOP_POLL_MS);
  fault_guard(kernel_shutdown);
  fault_guard(cspmem_fault_hook);
  cspmem_forget();
  kernel_forget();
  traffic = 0;
}

// A thread announces its fault while it still counts as in progress. So the stop cannot be over by then,
// and a second fault of one kernel never ends the next.
bool run_admitted(bool (*work)(void*), void* closure) {
  bool result = false;
  const bool faulted = fault_guard([&] { result = work(closure); }).has_value();
  if (faulted) cspmem_charge_to(nullptr);  // the fault skipped the charge's end, and the account goes too
  const bool first_fault = faulted && !(traffic.fetch_or(STOPPING) & STOPPING);
  --traffic;
  if (first_fault) fatal_stop();
  if (faulted) return fail(REPORT_DEFAULT_CODE);
  return result;
}

// A context that was released while the call waited for its lock has no handle any more. What the work takes
// and gives back is its caller's.
bool run_locked(Call& call, bool (*body)(void*, Call&), void* closure) {
  const CallerCharge charge(*call.context.account);
  const LockGuard guard(call.context.lock);
  call.handle_refused = call.context.handle == 0;
  if (call.handle_refused) return fail(NTE_BAD_UID);
  return body(closure, call);
}

bool refuse_handle(Call& call, DWORD code) {
  call.handle_refused = true;
  return fail(code);
}

template <class Object>
bool resolve(Call& call, ULONG_PTR handle, ObjectClass object_class, DWORD code, Object*& object) {
  ObjectHeader* found = kernel_handle_lookup(handle, &call.context);
  if (!found || found->object_class != object_class) return refuse_handle(call, code);
  object = static_cast<Object*>(found);
  return true;
}

}  // namespace

bool call_key(Call& call, HCRYPTKEY handle, KeyObject*& key) {
  return resolve(call, handle, ObjectClass::KEY, NTE_BAD_KEY, key);
}

bool call_hash(Call& call, HCRYPTHASH handle, HashObject*& hash) {
  return resolve(call, handle, ObjectClass::HASH, NTE_BAD_HASH, hash);
}

bool call_optional_key(Call& call, HCRYPTKEY handle, KeyObject*& key) {
  return handle == 0 || call_key(call, handle, key);
}

bool call_optional_hash(Call& call, HCRYPTHASH handle, HashObject*& hash) {
  return handle == 0 || call_hash(call, handle, hash);
}

bool call_object(Call& call, HCRYPTKEY handle, ObjectHeader*& object) {
  object = kernel_handle_lookup(handle, &call.context);
  return object || refuse_handle(call, NTE_BAD_KEY);
}

BOOL frame_guard_call(Operation operation, bool (*work)(void*), void* closure) {
  SetLastError(ERROR_SUCCESS);
  const bool admitted = admit();
  const bool result = admitted && run_admitted(work, closure);
  const DWORD code = admitted ? GetLastError() : NTE_BAD_UID;  // the stop takes every context with it
  SetLastError(result ? ERROR_SUCCESS : operation_reported_code(operation, code));
  return result;
}

bool frame_context_call(Operation operation, HCRYPTPROV provider, bool (*body)(void*, Call&), void* closure) {
  ProviderContext* context = context_reference(provider);
  if (!context) return fail(NTE_BAD_UID);
  const Owned<ProviderContext, context_dereference> reference(context);

  Call call{*context};
  const bool result = run_locked(call, body, closure);
  if (call.handle_refused || operation_rules(operation).gating == UNGATED) return result;
  return tester_gate() && result;
}
