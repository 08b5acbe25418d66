// The one object that all contexts share. The first acquisition creates it and only the fatal stop ends it.
#pragma once

#include "carrier/container.h"
#include "kernel/callers.h"
#include "kernel/root_generator.h"

// What all callers together may have of each heap. The rest is for the heap's own overhead, for the gaps
// between live blocks and for work in progress.
constexpr size_t HEAP_SHARE_OF_CALLERS = CSPMEM_HEAP_LIMIT / 4;

struct ProviderKernel {
  OwnedBuffer default_sbox;  // of the random generators
  OwnedBuffer hash_start_vector;
  RootGenerator root;
  CarrierModule* carrier_module;  // none until a container is first needed
  RwLock context_list_lock;
  uint32_t context_count;  // under context_list_lock
  CallerAccount* callers;  // likewise
};

// Creates the kernel unless it exists. A creation that fails ends in kernel_shutdown.
bool kernel_start();
bool kernel_exists();

// For an operation that has started the kernel or holds a context, and for the tester.
ProviderKernel& kernel_get();

// Creates the module when it is first asked for.
CarrierModule* kernel_carrier_module();

// Ends the kernel, or as much of one as there is, and the heaps with every context in them. Then it calls
// ServiceExit. No other operation may be using the kernel.
void kernel_shutdown();

// Abandons whatever a kernel_shutdown that faulted has left, so that a new kernel can be created.
void kernel_forget();

// Whether this caller may be given more to keep. A heap that runs out is a fault, which would stop the
// service for everyone, so requests are refused long before that, with NTE_NO_MEMORY; and so are those of a
// caller that holds its share, while the others go on.
bool kernel_has_room(const CallerAccount& caller);
