// inprocess_csp.dll: the kernel as a provider library, with counts of its calls and handles.
#include <atomic>
#include <utility>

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
std::atomic<size_t> package_calls[std::size(NAMES)];

constexpr char PACKAGE_NAME[] = "nvsecpkg.dll";
// Set by an export that calls a counting call itself, to the address that called the export.
thread_local void* forwarded_from = nullptr;

// Whether the code at this address is the TLS package's, and not the platform's crypto API or chain engine.
bool in_package(void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExA(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             static_cast<const char*>(address), &module) &&
         module == GetModuleHandleA(PACKAGE_NAME);
}

// A call that gives a handle back is spared, or the failure itself would leak.
bool chosen_to_fail(std::string_view name) {
  return !name.starts_with("CPDestroy") && name != "CPReleaseContext" && calls_until_failure > 0 &&
         --calls_until_failure == 0;
}

// Counts and forwards calls of one operation, with its own arguments and calling convention.
template <Operation id, auto operation>
struct Counted;
template <Operation id, class... Arguments, BOOL(WINAPI* operation)(Arguments...)>
struct Counted<id, operation> {
  // The export jumps here, so the return address is that of whoever called the export.
  [[gnu::noinline]] static BOOL WINAPI call(Arguments... arguments) {
    ++calls[static_cast<size_t>(id)];
    void* const caller =
        forwarded_from ? std::exchange(forwarded_from, nullptr) : __builtin_return_address(0);
    if (in_package(caller)) ++package_calls[static_cast<size_t>(id)];
    if (chosen_to_fail(NAMES[static_cast<size_t>(id)])) return static_cast<bool>(fail(NTE_FAIL));
    return operation(arguments...);
  }
};

}  // namespace

// Each export counted_NAME is a jump through the slot that holds its operation's counting call: a jump
// leaves the caller's arguments as they are, however many there are and whoever removes them.
#ifdef _WIN64
#define EXPORT_THUNK(name) ".globl counted_" #name "\ncounted_" #name ": jmp *counted_slot_" #name "(%rip)\n"
#else
#define EXPORT_THUNK(name) ".globl _counted_" #name "\n_counted_" #name ": jmp *_counted_slot_" #name "\n"
#endif
#define CSP_ENTRY(name)                                                                         \
  extern "C" decltype(&name) const counted_slot_##name = Counted<Operation::name, &name>::call; \
  extern "C" decltype(name) counted_##name;                                                     \
  asm(".text\n" EXPORT_THUNK(name));
CSP_OPERATIONS(CSP_ENTRY)
#undef CSP_ENTRY

// While there is a shared verifier, it stands for every verification-only context of the platform's crypto
// API.
extern "C" BOOL WINAPI acquire_context(HCRYPTPROV* provider, const char* container, DWORD flags,
                                       const VTableProvStruc* caller) {
  if (shared_verifier && caller && flags == CRYPT_VERIFYCONTEXT) {
    *provider = shared_verifier;
    return TRUE;
  }
  forwarded_from = __builtin_return_address(0);
  return counted_CPAcquireContext(provider, container, flags, caller);
}

extern "C" BOOL WINAPI release_context(HCRYPTPROV provider, DWORD flags) {
  if (shared_verifier && provider == shared_verifier) return TRUE;
  forwarded_from = __builtin_return_address(0);
  return counted_CPReleaseContext(provider, flags);
}

extern "C" size_t calls_made(const char* operation, bool by_package) {
  size_t count = 0;
  for (size_t i = 0; i < std::size(NAMES); ++i) {
    if (!operation || NAMES[i] == operation) count += by_package ? package_calls[i] : calls[i];
  }
  return count;
}

extern "C" size_t live_handles() { return kernel_handle_count(); }

void ServiceExit() {}
DWORD ServiceCaller() { return GetCurrentProcessId(); }

// The DLL pins itself, because the tester's thread runs in it until the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/) {
  HMODULE self = nullptr;
  return reason != DLL_PROCESS_ATTACH ||
         (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<const char*>(instance), &self) &&
          kernel_global_lock_init());
}
