// Views of bytes, little-endian words, and wiping.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "blobs and key files hold words as memory does");

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

template <class T>
concept PlainData = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::is_same_v<T, Bytes> &&
                    !std::is_same_v<T, MutableBytes>;

// The bytes of a word, an array or a record.
template <PlainData T>
Bytes bytes_of(const T& object) {
  return {reinterpret_cast<const uint8_t*>(&object), sizeof object};
}

template <PlainData T>
MutableBytes mutable_bytes_of(T& object) {
  return {reinterpret_cast<uint8_t*>(&object), sizeof object};
}

// The characters of a text, without a terminator.
inline Bytes text_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline uint32_t load_le32(const uint8_t* from) {
  uint32_t word;
  std::memcpy(&word, from, sizeof word);
  return word;
}

inline void store_le32(uint8_t* to, uint32_t word) { std::memcpy(to, &word, sizeof word); }

// Copies `from` to the start of `to`. The two may overlap; a `to` that is too short is a fault.
void copy_bytes(MutableBytes to, Bytes from);

// Overwrites with zeros, even if the compiler can see that nothing reads them.
void wipe(MutableBytes bytes);

// A local record or array that starts as zeros and is wiped when it goes out of scope.
template <PlainData T>
struct Wiped : T {
  Wiped() : T() {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { wipe(bytes()); }

  MutableBytes bytes() { return mutable_bytes_of<T>(*this); }
};
