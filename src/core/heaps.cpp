#include "core/heaps.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "support/thread_slot.h"

namespace {

constexpr size_t INITIAL_HEAP_SIZE = 0x100000;

struct PrivateHeap {
  const DWORD block_fault;
  HANDLE handle = nullptr;
  std::atomic<size_t> use = 0;
};

// In the order of their classes.
constinit std::array<PrivateHeap, 3> heaps = {
    {{CSPMEM_FAULT_BLOCK_GENERAL}, {CSPMEM_FAULT_BLOCK_SECRET}, {CSPMEM_FAULT_BLOCK_ASN1}}};

constinit auto* cspmem_validator = cspmem_heap_validate;

const ThreadSlot charged_count;

void charge(ptrdiff_t bytes) {
  if (auto* count = static_cast<HeapCount*>(charged_count.get())) *count += bytes;
}

[[noreturn]] void raise_fault(DWORD code) {
  RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  __builtin_trap();
}

PrivateHeap& heap_of(HeapClass heap_class, DWORD class_fault) {
  if (heap_class < HEAP_GENERAL || heap_class > HEAP_ASN1) raise_fault(class_fault);
  return heaps[heap_class - HEAP_GENERAL];
}

// The usable size of a block, once it has proved to be one of this heap's.
size_t validated_size(const PrivateHeap& heap, const void* block) {
  if (!block || !cspmem_validator(heap.handle, 0, block)) raise_fault(heap.block_fault);
  return HeapSize(heap.handle, 0, block);
}

// Windows 9x has HeapValidate in name only, and says so through the last error.
void choose_validator(HANDLE heap) {
  const LastErrorKeeper keep;
  SetLastError(ERROR_SUCCESS);
  const bool sound = cspmem_heap_validate(heap, 0, nullptr);
  if (last_error_is(ERROR_CALL_NOT_IMPLEMENTED)) {
    cspmem_validator = cspmem_ptr_validate;
  } else if (!sound) {
    raise_fault(CSPMEM_FAULT_HEAP);
  }
}

}  // namespace

bool cspmem_init() {
  cspmem_forget();
  for (PrivateHeap& heap : heaps) {
    heap.handle = HeapCreate(0, INITIAL_HEAP_SIZE, CSPMEM_HEAP_LIMIT);
    if (!heap.handle) {
      cspmem_done();
      return false;
    }
  }
  choose_validator(heaps.back().handle);
  return true;
}

void cspmem_done() {
  const LastErrorKeeper keep;
  for (const PrivateHeap& heap : heaps) {
    if (heap.handle) HeapDestroy(heap.handle);
  }
  cspmem_forget();
}

void cspmem_forget() {
  for (PrivateHeap& heap : heaps) {
    heap.handle = nullptr;
    heap.use = 0;
  }
}

void cspmem_fault_hook() {}

void* cspmem_alloc(size_t size, HeapClass heap_class) {
  PrivateHeap& heap = heap_of(heap_class, CSPMEM_FAULT_ALLOC_CLASS);
  void* block = HeapAlloc(heap.handle, HEAP_ZERO_MEMORY | HEAP_GENERATE_EXCEPTIONS, size);
  if (!block) return fail(NTE_NO_MEMORY);
  const size_t usable = HeapSize(heap.handle, 0, block);
  heap.use += usable;
  charge(static_cast<ptrdiff_t>(usable));
  return block;
}

bool cspmem_free(void* block, HeapClass heap_class) {
  PrivateHeap& heap = heap_of(heap_class, CSPMEM_FAULT_FREE_CLASS);
  const size_t size = validated_size(heap, block);
  wipe({static_cast<uint8_t*>(block), size});
  heap.use -= size;
  charge(-static_cast<ptrdiff_t>(size));
  return HeapFree(heap.handle, 0, block);
}

size_t cspmem_use(HeapClass heap_class) { return heap_of(heap_class, CSPMEM_FAULT_ALLOC_CLASS).use; }

size_t cspmem_use() { return cspmem_use(HEAP_GENERAL) + cspmem_use(HEAP_SECRET) + cspmem_use(HEAP_ASN1); }

HeapCount* cspmem_charge_to(HeapCount* count) {
  HeapCount* previous = static_cast<HeapCount*>(charged_count.get());
  charged_count.set(count);
  return previous;
}

bool cspmem_heap_validate(HANDLE heap, DWORD flags, const void* block) {
  return HeapValidate(heap, flags, block);
}

bool cspmem_ptr_validate(HANDLE heap, DWORD flags, const void* block) {
  if (!block) return false;
  const SIZE_T size = HeapSize(heap, flags, block);
  return size != static_cast<SIZE_T>(-1) && !IsBadReadPtr(block, size);
}

void* cspmem_asn1_alloc(size_t size, const char* /*file*/, int /*line*/) {
  return cspmem_alloc(size, HEAP_ASN1);
}

// Not HeapReAlloc: when that moves a block, the old bytes stay behind.
void* cspmem_asn1_realloc(void* block, size_t size, const char* /*file*/, int /*line*/) {
  if (!block) return cspmem_alloc(size, HEAP_ASN1);
  const size_t old_size = validated_size(heaps.back(), block);
  void* moved = cspmem_alloc(size, HEAP_ASN1);
  if (!moved) return nullptr;
  std::memcpy(moved, block, std::min(size, old_size));
  cspmem_free(block, HEAP_ASN1);
  return moved;
}

void cspmem_asn1_free(void* block) {
  if (block) cspmem_free(block, HEAP_ASN1);
}
