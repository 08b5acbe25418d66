// The exported entries that open and close a provider's context.
#include "companions/nvcsp/calls.h"

// The platform's function table stays behind: its callbacks mean nothing in another process.
BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, const char* container, DWORD flags,
                             const VTableProvStruc* /*caller*/) {
  if (!provider) return refuse(ERROR_INVALID_PARAMETER);
  return provider_acquire(provider, container, flags);
}

BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD flags) { return provider_release(provider, flags); }
