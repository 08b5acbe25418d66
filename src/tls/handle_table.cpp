#include "tls/handle_table.h"

#include <utility>

#include "tls/global_lock.h"

namespace {

// A wrapper sits in the slot of its id modulo the capacity, which is a power of two. Two that do not collide
// therefore never do after a doubling.
struct SspHandleTable {
  DispatchHandle** slots;
  uint32_t capacity;
  uint32_t count;
  uint32_t last_id;
};

SspHandleTable table;

DispatchHandle*& slot_of(ULONG_PTR id) { return table.slots[id % table.capacity]; }

// Whether the wrapper in a handle's slot is the one that the handle names.
bool names(const DispatchHandle* wrapper, const SecHandle& handle, HandleKind kind) {
  return wrapper && wrapper->id == handle.dwUpper && wrapper->kind == kind;
}

bool resize(uint32_t capacity) {
  DispatchHandle** slots = cryptmem_array<DispatchHandle*>(capacity).release();
  if (!slots) return false;
  for (DispatchHandle* wrapper : std::span(table.slots, table.capacity)) {
    if (wrapper) slots[wrapper->id % capacity] = wrapper;
  }
  cryptmem_free(table.slots);
  table.slots = slots;
  table.capacity = capacity;
  return true;
}

// When the counter wraps it passes over the two values that stand for no handle.
uint32_t ssp_handle_next_id() {
  table.last_id = table.last_id % (UINT32_MAX - 1) + 1;
  return table.last_id;
}

}  // namespace

bool ssp_handle_table_init() { return resize(1); }

void ssp_handle_table_done() {
  cryptmem_free(table.slots);
  table = {};
}

CryptMemory<DispatchHandle> ssp_handle_new(HandleKind kind, Route route) {
  CryptMemory<DispatchHandle> wrapper = cryptmem_array<DispatchHandle>(1);
  if (wrapper) *wrapper = {kind, route};
  return wrapper;
}

bool ssp_handle_insert(SecHandle& handle, CryptMemory<DispatchHandle>& wrapper) {
  const LockGuard guard(ssp_global_lock);
  const bool crowded = 2 * table.count > table.capacity;
  if (crowded && !resize(2 * table.capacity) && table.count == table.capacity) return false;

  uint32_t id = ssp_handle_next_id();
  while (slot_of(id)) id = ssp_handle_next_id();
  wrapper->id = id;
  slot_of(id) = wrapper.release();
  ++table.count;
  handle = {0, id};
  return true;
}

DispatchHandle* ssp_handle_lookup(const SecHandle* handle, HandleKind kind) {
  if (!handle) return nullptr;
  const LockGuard guard(ssp_global_lock);
  DispatchHandle* wrapper = slot_of(handle->dwUpper);
  return names(wrapper, *handle, kind) ? wrapper : nullptr;
}

CryptMemory<DispatchHandle> ssp_handle_take(SecHandle* handle, HandleKind kind) {
  if (!handle) return nullptr;
  CryptMemory<DispatchHandle> wrapper;
  {
    const LockGuard guard(ssp_global_lock);
    DispatchHandle*& slot = slot_of(handle->dwUpper);
    if (names(slot, *handle, kind)) {
      wrapper.reset(std::exchange(slot, nullptr));
      --table.count;
    }
  }
  *handle = NO_HANDLE;
  return wrapper;
}
