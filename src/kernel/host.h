// What the kernel and the program that hosts it owe each other. The operations themselves are declared in
// support/provider_operations.h.
#pragma once

#include <windows.h>

// Creates the global lock. The host calls it once, before the first operation; the lock lives until the
// process ends.
bool kernel_global_lock_init();

// Defined by the host. The fatal stop calls it last, on the thread of an operation, and so does a kernel
// that could not be created. It either ends the process or returns, and then the next acquisition creates
// a new kernel. It must not wait for operations to end.
void ServiceExit();

// Defined by the host: the process for which this thread acquires a context, or CALLER_UNKNOWN
// (kernel/callers.h). The caller's share of the kernel's memory and handles depends on it.
DWORD ServiceCaller();
