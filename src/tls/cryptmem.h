// The package's allocator. Blocks come zero-filled from the process heap and are wiped before they go back.
#pragma once

#include <new>

#include "support/bytes.h"
#include "support/owned.h"

// Hands the allocator to the ASN.1 code as well.
bool cryptmem_init();

// Null with NTE_NO_MEMORY if there is no room.
void* cryptmem_alloc(size_t size);
void cryptmem_free(void* block);

template <class T>
using CryptMemory = Owned<T, cryptmem_free>;

// Plain data: `count` items, or a record with its parts behind it.
template <class T>
CryptMemory<T> cryptmem_array(size_t count) {
  return CryptMemory<T>(static_cast<T*>(cryptmem_alloc(count * sizeof(T))));
}

template <class T>
CryptMemory<T> cryptmem_sized(size_t size) {
  return CryptMemory<T>(static_cast<T*>(cryptmem_alloc(size)));
}

// Records whose members own something.
template <class T>
T* cryptmem_new() {
  void* block = cryptmem_alloc(sizeof(T));
  return block ? new (block) T() : nullptr;
}

template <class T>
void cryptmem_delete(T* record) {
  record->~T();
  cryptmem_free(record);
}

// Copies of a terminated text.
CryptMemory<char> cryptmem_text(const char* text);
CryptMemory<wchar_t> cryptmem_text(const wchar_t* text);

// The same in the other character set; the narrow one is the ANSI code page.
CryptMemory<char> tls_wide_to_ansi(const wchar_t* text);
CryptMemory<wchar_t> tls_ansi_to_wide(const char* text);

// Runs `BOOL call(void* data, DWORD* size)` twice: for the size of its result, then for the result.
template <class T, class Call>
CryptMemory<T> cryptmem_fetch(Call call) {
  DWORD size = 0;
  if (!call(nullptr, &size)) return nullptr;
  CryptMemory<T> result = cryptmem_sized<T>(size);
  if (!result || !call(result.get(), &size)) return nullptr;
  return result;
}

// Bytes that grow at the back and are taken from the front.
class TlsMessageBuffer {
 public:
  MutableBytes bytes() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Makes sure that `count` more bytes fit without another allocation.
  [[nodiscard]] bool reserve(size_t count);
  // Appends `count` bytes for the caller to fill in.
  [[nodiscard]] bool extend(size_t count, MutableBytes& area);
  [[nodiscard]] bool append(Bytes more);

  void drop_front(size_t count);
  // Gives up the block and leaves the buffer empty.
  CryptMemory<uint8_t> take();
  void clear() { take(); }

 private:
  CryptMemory<uint8_t> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
