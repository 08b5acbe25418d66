// The work behind CPAcquireContext. Each of these starts the kernel if there is none.
#pragma once

#include "kernel/context.h"

// On an existing container; without a name, the carrier library's default one.
OwnedContext create_context_open(const char* name, DWORD flags, const VTableProvStruc* caller);

// On a new container, which is named after the user if there is no name; with CRYPT_VERIFYCONTEXT on none.
OwnedContext create_context_new(const char* name, DWORD flags, const VTableProvStruc* caller);

bool create_keyset_delete(const char* name, DWORD flags, const VTableProvStruc* caller);
