#include "kernel/callers.h"

#include "kernel/handle_table.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

namespace {

// Four callers at their limits still leave the heaps the margin that kernel_has_room keeps.
constexpr size_t CALLERS_TO_FILL = 4;
constexpr size_t HANDLE_SHARE = MAX_LIVE_HANDLES / CALLERS_TO_FILL;
constexpr ptrdiff_t MEMORY_SHARE = HEAP_SHARE_OF_CALLERS / CALLERS_TO_FILL;

CallerAccount* find(CallerAccount* accounts, CallerId id) {
  if (id == CALLER_UNKNOWN) return nullptr;
  while (accounts && accounts->id != id) accounts = accounts->next;
  return accounts;
}

}  // namespace

CallerAccount* callers_join() {
  const CallerId id = ServiceCaller();
  ProviderKernel& kernel = kernel_get();
  const LockGuard guard(kernel.context_list_lock);
  CallerAccount* account = find(kernel.callers, id);
  if (!account) {
    const CallerCharge nobody;
    account = cspmem_new<CallerAccount>().release();
    if (!account) return nullptr;
    account->id = id;
    account->next = kernel.callers;
    kernel.callers = account;
  }
  ++account->references;
  return account;
}

void callers_hold(CallerAccount& account) {
  const LockGuard guard(kernel_get().context_list_lock);
  ++account.references;
}

void callers_leave(CallerAccount* account) {
  ProviderKernel& kernel = kernel_get();
  const LockGuard guard(kernel.context_list_lock);
  if (--account->references > 0) return;
  CallerAccount** link = &kernel.callers;
  while (*link != account) link = &(*link)->next;
  *link = account->next;
  const CallerCharge nobody;
  const HeapRecord<CallerAccount> record(account);
}

bool callers_within_share(const CallerAccount& account) {
  return account.handles < HANDLE_SHARE && account.memory < MEMORY_SHARE;
}
