// inprocess_csp.dll: the kernel as a provider library, with counts of its calls and handles.
#include <atomic>

#include "kernel/handle_table.h"
#include "kernel/host.h"
#include "kernel/operation_rules.h"

extern "C" {
long calls_until_failure;
HCRYPTPROV shared_verifier;
}

namespace {

#define CSP_ENTRY(name) #name,
constexpr std::string_view NAMES[] = {CSP_OPERATIONS(CSP_ENTRY)};
#undef CSP_ENTRY

std::atomic<size_t> calls[std::size(NAMES)];

// On x64 every argument is one word and the caller removes them, so eight words forward any operation.
using Word = ULONG_PTR;
using AnyOperation = BOOL (*)(Word, Word, Word, Word, Word, Word, Word, Word);

// A call that gives a handle back is spared, or the failure itself would leak.
bool chosen_to_fail(std::string_view name) {
  return !name.starts_with("CPDestroy") && name != "CPReleaseContext" && calls_until_failure > 0 &&
         --calls_until_failure == 0;
}

}  // namespace

#define CSP_ENTRY(name)                                                                            \
  extern "C" BOOL counted_##name(Word a, Word b, Word c, Word d, Word e, Word f, Word g, Word h) { \
    ++calls[static_cast<size_t>(Operation::name)];                                                 \
    if (chosen_to_fail(#name)) return static_cast<bool>(fail(NTE_FAIL));                           \
    return std::bit_cast<AnyOperation>(&name)(a, b, c, d, e, f, g, h);                             \
  }
CSP_OPERATIONS(CSP_ENTRY)
#undef CSP_ENTRY

// While there is a shared verifier, it stands for every verification-only context of the platform's crypto
// API.
extern "C" BOOL acquire_context(HCRYPTPROV* provider, const char* container, DWORD flags,
                                const VTableProvStruc* caller) {
  if (shared_verifier && caller && flags == CRYPT_VERIFYCONTEXT) {
    *provider = shared_verifier;
    return TRUE;
  }
  return counted_CPAcquireContext(Word(provider), Word(container), flags, Word(caller), 0, 0, 0, 0);
}

extern "C" BOOL release_context(HCRYPTPROV provider, DWORD flags) {
  return (shared_verifier && provider == shared_verifier) ||
         counted_CPReleaseContext(provider, flags, 0, 0, 0, 0, 0, 0);
}

extern "C" size_t calls_made(const char* operation) {
  size_t count = 0;
  for (size_t i = 0; i < std::size(NAMES); ++i) {
    if (!operation || NAMES[i] == operation) count += calls[i];
  }
  return count;
}

extern "C" size_t live_handles() { return kernel_handle_count(); }

void ServiceExit() {}

// The DLL pins itself, because the tester's thread runs in it until the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/) {
  HMODULE self = nullptr;
  return reason != DLL_PROCESS_ATTACH ||
         (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<const char*>(instance), &self) &&
          kernel_global_lock_init());
}
