// The key service's three private heaps, and the owners of what lives in them.
//
// A block is zeroed when it is handed out, and validated and wiped when it comes back. A block that does not
// validate is a fault, and so is a heap that runs out: callers keep outside lengths within CSPMEM_MAX_BLOCK.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <new>
#include <string_view>

#include "support/bytes.h"
#include "support/owned.h"

enum HeapClass : unsigned {
  HEAP_GENERAL = 1,  // objects, records, value shares
  HEAP_SECRET = 2,   // mask shares, key buffers, temporary plaintext
  HEAP_ASN1 = 3,     // what the DER code allocates
};

constexpr size_t CSPMEM_HEAP_LIMIT = 0x2000000;
// The largest block that a heap with a limit serves on every platform.
constexpr size_t CSPMEM_MAX_BLOCK = 0x7E000;

// The codes of the non-continuable exceptions.
constexpr DWORD CSPMEM_FAULT_HEAP = 0xE0C30072;  // a new heap does not validate
constexpr DWORD CSPMEM_FAULT_BLOCK_GENERAL = 0xE0C10117;
constexpr DWORD CSPMEM_FAULT_BLOCK_SECRET = 0xE0C20120;
constexpr DWORD CSPMEM_FAULT_BLOCK_ASN1 = 0xE0C30129;
constexpr DWORD CSPMEM_FAULT_FREE_CLASS = 0xE0C3012F;  // no such class
constexpr DWORD CSPMEM_FAULT_ALLOC_CLASS = 0xF1;       // likewise

// No other thread may use the heaps during these three.
bool cspmem_init();
void cspmem_done();
// Abandons whatever heaps a teardown that faulted has left.
void cspmem_forget();
// Runs between the teardown and cspmem_forget of a fatal stop. It does nothing: a place for a breakpoint.
void cspmem_fault_hook();

void* cspmem_alloc(size_t size, HeapClass heap_class);
// The block is one of that class, never null.
bool cspmem_free(void* block, HeapClass heap_class);

// The bytes in live blocks, of one heap and of all three. Cheap, and safe on any thread.
size_t cspmem_use(HeapClass heap_class);
size_t cspmem_use();

// While a thread works for one of the kernel's callers, what it takes from the heaps and gives back is added
// to that caller's count as well; null, where a thread starts, counts for nobody. Returns the count that was
// in force. The count must outlive its use.
using HeapCount = std::atomic<ptrdiff_t>;
HeapCount* cspmem_charge_to(HeapCount* count);

// To the end of the scope, what this thread takes from the heaps or gives back counts for `count`, or for
// nobody where it is null.
class HeapCharge {
 public:
  explicit HeapCharge(HeapCount* count) : previous_(cspmem_charge_to(count)) {}
  HeapCharge(const HeapCharge&) = delete;
  HeapCharge& operator=(const HeapCharge&) = delete;
  ~HeapCharge() { cspmem_charge_to(previous_); }

 private:
  HeapCount* previous_;
};

// The two validators: the platform's, and a weaker one for platforms that have none.
bool cspmem_heap_validate(HANDLE heap, DWORD flags, const void* block);
bool cspmem_ptr_validate(HANDLE heap, DWORD flags, const void* block);

// The key service's Asn1MemoryHooks, over HEAP_ASN1. They treat a null block as free and realloc do.
void* cspmem_asn1_alloc(size_t size, const char* file, int line);
void* cspmem_asn1_realloc(void* block, size_t size, const char* file, int line);
void cspmem_asn1_free(void* block);

template <HeapClass Class>
struct HeapReleaser {
  template <class T>
  void operator()(T* object) const {
    const LastErrorKeeper keep;
    std::destroy_at(object);
    cspmem_free(object, Class);
  }
};

// Owns a record, and through it the owners among its members.
template <class T, HeapClass Class = HEAP_GENERAL>
using HeapRecord = std::unique_ptr<T, HeapReleaser<Class>>;

// auto key = cspmem_new<SessionKey>();
template <class T, HeapClass Class = HEAP_GENERAL>
HeapRecord<T, Class> cspmem_new() {
  void* block = cspmem_alloc(sizeof(T), Class);
  return HeapRecord<T, Class>(block ? new (block) T{} : nullptr);
}

// Owns bytes and knows how many. False if it has no block; a block of no bytes is still a block.
template <HeapClass Class>
class HeapBlock {
 public:
  HeapBlock() = default;
  explicit HeapBlock(size_t size) : data_(static_cast<uint8_t*>(cspmem_alloc(size, Class))), size_(size) {}
  explicit HeapBlock(Bytes contents) : HeapBlock(contents.size()) {
    if (data_) copy_bytes(bytes(), contents);
  }

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return data_.get(); }
  size_t size() const { return data_ ? size_ : 0; }
  MutableBytes bytes() const { return {data(), size()}; }

 private:
  HeapRecord<uint8_t, Class> data_;
  size_t size_ = 0;
};

using GeneralBlock = HeapBlock<HEAP_GENERAL>;
using SecretBlock = HeapBlock<HEAP_SECRET>;
using Asn1Block = HeapBlock<HEAP_ASN1>;

// Terminated texts.
using HeapText = HeapRecord<char>;
using SecretText = HeapRecord<char, HEAP_SECRET>;

template <HeapClass Class = HEAP_GENERAL>
HeapRecord<char, Class> cspmem_text(std::string_view text) {
  HeapRecord<char, Class> copy(static_cast<char*>(cspmem_alloc(text.size() + 1, Class)));
  if (copy) text.copy(copy.get(), text.size());
  return copy;
}
