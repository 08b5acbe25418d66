#include "kernel/kernel.h"

#include <algorithm>

#include "TesselAsn/memory.h"
#include "core/error_detail.h"
#include "core/tester.h"
#include "kernel/handle_table.h"
#include "kernel/host.h"
#include "paramset/registry.h"

namespace {

// A thread that finds the kernel STARTING has the global lock because a fault broke the creation off.
enum class KernelState { ABSENT, STARTING, RUNNING };

// Both change under the global lock.
KernelState state = KernelState::ABSENT;
ProviderKernel* kernel = nullptr;

bool create_record() {
  kernel = cspmem_new<ProviderKernel>().release();
  return kernel && rwlock_init(kernel->context_list_lock) && rwlock_init(kernel->root.random.lock);
}

bool create_shared_buffers() {
  kernel->default_sbox = sbox_create(SBOX_DEFAULT);
  kernel->hash_start_vector = secbuf_borrow(HASH_ZERO_START_VECTOR, HEAP_GENERAL);
  return kernel->default_sbox && kernel->hash_start_vector;
}

bool start_tester() {
  return tester_start({.root = &kernel->root.random,
                       .hash_start_vector = kernel->hash_start_vector.get(),
                       .test_sets = param_test_sets,
                       .refresh_root = [] { root_refresh(kernel->root); }});
}

bool kernel_init() {
  state = KernelState::STARTING;
  const bool created = cspmem_init() && kernel_handle_table_create() && create_record() &&
                       error_detail_init() &&
                       asn_install_hooks({cspmem_asn1_alloc, cspmem_asn1_realloc, cspmem_asn1_free}) &&
                       create_shared_buffers() && root_create(kernel->root, *kernel->default_sbox) &&
                       param_registry_build() && start_tester();
  if (created) {
    state = KernelState::RUNNING;
  } else {
    const LastErrorKeeper keep;
    kernel_shutdown();
  }
  return created;
}

void destroy_kernel() {
  tester_stop();
  if (kernel->carrier_module) car_module_destroy(kernel->carrier_module, true);
  param_registry_free();
  root_destroy(kernel->root);
  error_detail_done();
  rwlock_delete(kernel->root.random.lock);
  rwlock_delete(kernel->context_list_lock);
  const HeapRecord<ProviderKernel> record(kernel);
}

}  // namespace

bool kernel_start() {
  const LockGuard guard(kernel_global_lock);
  if (state == KernelState::STARTING) return fail(NTE_FAIL);
  return state == KernelState::RUNNING || kernel_init();
}

bool kernel_exists() {
  const LockGuard guard(kernel_global_lock);
  return state == KernelState::RUNNING;
}

ProviderKernel& kernel_get() { return *kernel; }

// The module serves all callers, and is charged to none.
CarrierModule* kernel_carrier_module() {
  const LockGuard guard(kernel_global_lock);
  const CallerCharge nobody;
  if (!kernel->carrier_module) kernel->carrier_module = car_module_create();
  return kernel->carrier_module;
}

// What made the operation fault may well make the teardown fault too. The host must hear of the stop anyway.
void kernel_shutdown() {
  if (kernel) fault_guard(destroy_kernel);
  cspmem_done();
  kernel_forget();
  ServiceExit();
}

void kernel_forget() {
  const LockGuard guard(kernel_global_lock);
  kernel_handle_table_forget();
  kernel = nullptr;
  state = KernelState::ABSENT;
}

bool kernel_has_room(const CallerAccount& caller) {
  const size_t fullest = std::max({cspmem_use(HEAP_GENERAL), cspmem_use(HEAP_SECRET), cspmem_use(HEAP_ASN1)});
  if (fullest >= HEAP_SHARE_OF_CALLERS || kernel_handle_count() >= MAX_LIVE_HANDLES ||
      !callers_within_share(caller)) {
    return fail(NTE_NO_MEMORY);
  }
  return true;
}
