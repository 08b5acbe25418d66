#include "tls/cryptmem.h"

#include <algorithm>

#include "TesselAsn/memory.h"

namespace {

void* cryptmem_asn1_alloc(size_t size, const char* /*file*/, int /*line*/) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void* cryptmem_asn1_realloc(void* block, size_t size, const char* /*file*/, int /*line*/) {
  return HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block, size);
}

template <class Char>
CryptMemory<Char> copy_text(std::basic_string_view<Char> text) {
  CryptMemory<Char> copy = cryptmem_array<Char>(text.size() + 1);
  if (copy) std::ranges::copy(text, copy.get());
  return copy;
}

// `int convert(Char* out, int room)` returns the length with the terminator, or 0.
template <class Char, class Convert>
CryptMemory<Char> convert_text(Convert convert) {
  const int length = convert(nullptr, 0);
  if (length <= 0) return nullptr;
  CryptMemory<Char> text = cryptmem_array<Char>(static_cast<size_t>(length));
  if (!text || convert(text.get(), length) != length) return nullptr;
  return text;
}

}  // namespace

bool cryptmem_init() {
  return asn_install_hooks({cryptmem_asn1_alloc, cryptmem_asn1_realloc, cryptmem_free});
}

void* cryptmem_alloc(size_t size) {
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  if (!block) return fail(NTE_NO_MEMORY);
  return block;
}

void cryptmem_free(void* block) {
  if (!block) return;
  const HANDLE heap = GetProcessHeap();
  wipe({static_cast<uint8_t*>(block), HeapSize(heap, 0, block)});
  HeapFree(heap, 0, block);
}

CryptMemory<char> cryptmem_text(const char* text) { return copy_text<char>(text); }
CryptMemory<wchar_t> cryptmem_text(const wchar_t* text) { return copy_text<wchar_t>(text); }

CryptMemory<char> tls_wide_to_ansi(const wchar_t* text) {
  return convert_text<char>([&](char* out, int room) {
    return WideCharToMultiByte(CP_ACP, 0, text, -1, out, room, nullptr, nullptr);
  });
}

CryptMemory<wchar_t> tls_ansi_to_wide(const char* text) {
  return convert_text<wchar_t>(
      [&](wchar_t* out, int room) { return MultiByteToWideChar(CP_ACP, 0, text, -1, out, room); });
}

bool TlsMessageBuffer::reserve(size_t count) {
  if (count <= capacity_ - size_) return true;
  // Doubling keeps a message that arrives a byte at a time from costing quadratic time.
  const size_t capacity = std::max(size_ + count, 2 * capacity_);
  CryptMemory<uint8_t> larger = cryptmem_array<uint8_t>(capacity);
  if (!larger) return false;
  copy_bytes({larger.get(), capacity}, bytes());
  data_ = std::move(larger);
  capacity_ = capacity;
  return true;
}

bool TlsMessageBuffer::extend(size_t count, MutableBytes& area) {
  if (!reserve(count)) return false;
  size_ += count;
  area = bytes().last(count);
  return true;
}

bool TlsMessageBuffer::append(Bytes more) {
  MutableBytes area;
  if (!extend(more.size(), area)) return false;
  copy_bytes(area, more);
  return true;
}

void TlsMessageBuffer::drop_front(size_t count) {
  copy_bytes(bytes(), bytes().subspan(count));
  size_ -= count;
  if (empty()) clear();
}

CryptMemory<uint8_t> TlsMessageBuffer::take() {
  size_ = capacity_ = 0;
  return std::move(data_);
}
