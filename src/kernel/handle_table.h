// The one table through which callers know contexts, keys and hashes, and the global lock that guards it.
#pragma once

#include "kernel/objects.h"
#include "support/rwlock.h"

// Also serialises the creation of the kernel and of its carrier module. Nothing else that is slow runs
// under it. A context's lock may be held while it is taken, never the reverse.
extern RwLock kernel_global_lock;

// The table stays half empty, and its slots must fit one block of the heap.
constexpr size_t MAX_LIVE_HANDLES = 0x4000;

// The slots live in the general heap and go with it. The counter outlives them, so the handles of an earlier
// kernel stay unknown.
bool kernel_handle_table_create();
void kernel_handle_table_forget();

// Gives the object a handle of its own, and returns it.
uint32_t kernel_handle_register(ObjectHeader& object);
// Harmless for an object that has no handle.
void kernel_handle_unregister(ObjectHeader& object);

// The object, if it belongs to `owner`; a context belongs to null. What keeps it alive afterwards is the
// owner's lock, or for a context the global lock.
ObjectHeader* kernel_handle_lookup(ULONG_PTR handle, const ProviderContext* owner);

size_t kernel_handle_count();
