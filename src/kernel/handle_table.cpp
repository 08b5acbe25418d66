#include "kernel/handle_table.h"

#include "kernel/callers.h"
#include "kernel/host.h"

RwLock kernel_global_lock;

namespace {

constexpr size_t MAX_CAPACITY = 2 * MAX_LIVE_HANDLES;
static_assert(MAX_CAPACITY * sizeof(ObjectHeader*) <= CSPMEM_MAX_BLOCK);

// The object with handle h is in slot h % capacity.
struct HandleTable {
  uint32_t last_handle = 0;
  size_t count = 0;
  size_t capacity = 1;
  ObjectHeader** slots = nullptr;
};

HandleTable table;

ObjectHeader*& slot_of(ULONG_PTR handle) { return table.slots[handle % table.capacity]; }

ObjectHeader** allocate_slots(size_t capacity) {
  return static_cast<ObjectHeader**>(cspmem_alloc(capacity * sizeof(ObjectHeader*), HEAP_GENERAL));
}

// Objects in different slots are in different slots of a table of twice the size too. The table is every
// caller's, so its blocks count for none: the caller whose handle crossed the line would keep paying for it.
void double_capacity() {
  const CallerCharge nobody;
  const std::span old_slots(table.slots, table.capacity);
  table.slots = allocate_slots(2 * table.capacity);
  table.capacity *= 2;
  for (ObjectHeader* object : old_slots) {
    if (object) slot_of(object->handle) = object;
  }
  cspmem_free(old_slots.data(), HEAP_GENERAL);
}

// Zero means no handle, also when the counter wraps around.
uint32_t kernel_next_handle() {
  if (++table.last_handle == 0) ++table.last_handle;
  return table.last_handle;
}

}  // namespace

bool kernel_global_lock_init() { return rwlock_init(kernel_global_lock); }

bool kernel_handle_table_create() {
  const LockGuard guard(kernel_global_lock);
  table.slots = allocate_slots(table.capacity);
  return table.slots != nullptr;
}

void kernel_handle_table_forget() {
  const LockGuard guard(kernel_global_lock);
  table.slots = nullptr;
  table.count = 0;
}

uint32_t kernel_handle_register(ObjectHeader& object) {
  const LockGuard guard(kernel_global_lock);
  if (2 * table.count > table.capacity && table.capacity < MAX_CAPACITY) double_capacity();
  do {
    object.handle = kernel_next_handle();
  } while (slot_of(object.handle));
  slot_of(object.handle) = &object;
  ++table.count;
  return object.handle;
}

void kernel_handle_unregister(ObjectHeader& object) {
  const LockGuard guard(kernel_global_lock);
  if (!table.slots || slot_of(object.handle) != &object) return;
  slot_of(object.handle) = nullptr;
  object.handle = 0;
  --table.count;
}

// Another context may be about to destroy the object, so its owner is read under the lock as well.
ObjectHeader* kernel_handle_lookup(ULONG_PTR handle, const ProviderContext* owner) {
  const LockGuard guard(kernel_global_lock);
  ObjectHeader* object = table.slots ? slot_of(handle) : nullptr;
  return object && object->handle == handle && object->owner == owner ? object : nullptr;
}

size_t kernel_handle_count() {
  const LockGuard guard(kernel_global_lock);
  return table.count;
}
