#include "TesselAsn/memory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "TesselAsn/object_table.h"
#include "support/own_module.h"

#ifdef OPENSSL_NO_FILENAMES
#error "OpenSSL must name the source file of each request for memory"
#endif

namespace {

// Precedes every block, since OpenSSL frees and resizes without saying what a block was for. Anything but
// the lasting mark goes to the hooks, which know what to do about a damaged or foreign block.
struct alignas(MEMORY_ALLOCATION_ALIGNMENT) BlockHeader {
  uint32_t mark;
};

constexpr uint32_t MARK_LASTING = 0x5453414C;
constexpr uint32_t MARK_HOOKED = 0;

// OpenSSL makes the state of the process while it starts, before there are hooks. After that only these
// sources make state, that of a thread. The choice depends on nothing but the request, so a fault in the
// middle of a call cannot leave it wrong.
constexpr const char* THREAD_STATE_SOURCES[] = {"crypto/err/", "crypto/initthread.c"};

HANDLE lasting_heap;
Asn1MemoryHooks installed;

bool is_lasting(const char* file) {
  const auto asks = [&](const char* source) { return std::strstr(file, source) != nullptr; };
  return !installed.allocate || (file && std::ranges::any_of(THREAD_STATE_SOURCES, asks));
}

BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* behind_header(void* memory, uint32_t mark) {
  return memory ? new (memory) BlockHeader{mark} + 1 : nullptr;
}

bool servable(size_t size) { return size > 0 && size <= INT_MAX; }

void* allocate(size_t size, const char* file, int line) {
  if (!servable(size)) return nullptr;
  const size_t total = sizeof(BlockHeader) + size;
  if (is_lasting(file)) return behind_header(HeapAlloc(lasting_heap, HEAP_ZERO_MEMORY, total), MARK_LASTING);
  return behind_header(installed.allocate(total, file, line), MARK_HOOKED);
}

void release(void* block, const char* /*file*/, int /*line*/) {
  if (!block) return;
  BlockHeader* header = header_of(block);
  if (header->mark == MARK_LASTING) {
    HeapFree(lasting_heap, 0, header);
  } else if (installed.release) {
    installed.release(header);
  }
}

// A block stays in its heap. That keeps OpenSSL's list of threads, which is a plain stack, a lasting one.
void* reallocate(void* block, size_t size, const char* file, int line) {
  if (!block) return allocate(size, file, line);
  if (size == 0) release(block, file, line);
  if (!servable(size)) return nullptr;
  BlockHeader* header = header_of(block);
  const size_t total = sizeof(BlockHeader) + size;
  if (header->mark == MARK_LASTING) {
    return behind_header(HeapReAlloc(lasting_heap, HEAP_ZERO_MEMORY, header, total), MARK_LASTING);
  }
  return behind_header(installed.reallocate(header, total, file, line), MARK_HOOKED);
}

// OpenSSL takes an allocator only before its first allocation, so this comes before all other code of the
// module, and ends after it.
class LibraryLifetime {
 public:
  LibraryLifetime() {
    lasting_heap = HeapCreate(0, 0, 0);
    ready_ = lasting_heap && CRYPTO_set_mem_functions(allocate, reallocate, release);
  }

  // A program leaves everything to the end of its process: its other threads may still be decoding.
  ~LibraryLifetime() {
    const bool in_program = own_module() == GetModuleHandleA(nullptr);
    if (in_program || !ready_) return;
    installed = {};
    OPENSSL_cleanup();
    HeapDestroy(lasting_heap);
  }

  bool ready() const { return ready_; }

 private:
  bool ready_;
};

[[gnu::init_priority(101)]] const LibraryLifetime library;

// Linked statically, OpenSSL does not hear that a thread has ended. The loader tells the functions that a
// module lists in this section, in a program as in a DLL.
void NTAPI on_thread_event(void* /*module*/, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_THREAD_DETACH) OPENSSL_thread_stop();
}

[[gnu::used, gnu::section(".CRT$XLO")]] const PIMAGE_TLS_CALLBACK THREAD_CALLBACK = on_thread_event;

bool start_library() {
  constexpr uint64_t BARE = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                            OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS |
                            OPENSSL_INIT_NO_ATEXIT;
  if (!library.ready() || !OPENSSL_init_crypto(BARE, nullptr) || !asn_objects_register()) return false;
  ERR_clear_error();  // gives this thread its queue, and so makes the list of threads
  return true;
}

}  // namespace

bool asn_install_hooks(const Asn1MemoryHooks& hooks) {
  if (!installed.allocate && !start_library()) return false;
  installed = hooks;
  return true;
}
