// The exported entries that open and close a provider's context.
#include "companions/nvcsp/calls.h"

namespace {

// The crypto API unloads the library with the last context of a process and loads it again for the next, and
// the platform loads it for the public keys of certificates as it sees fit. Each load takes longer than an
// acquisition, and on x86 each leaves one of the process's thread-local slots behind, so that a program that
// acquires a context per operation would run out of them. So once loaded, the library stays.
bool stay_loaded() {
  HMODULE self = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<const char*>(&stay_loaded), &self) != FALSE;
}

[[maybe_unused]] const bool pinned = stay_loaded();

}  // namespace

// The platform's function table stays behind: its callbacks mean nothing in another process.
BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, const char* container, DWORD flags,
                             const VTableProvStruc* /*caller*/) {
  if (!provider) return refuse(ERROR_INVALID_PARAMETER);
  return provider_acquire(provider, container, flags);
}

BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD flags) { return provider_release(provider, flags); }
