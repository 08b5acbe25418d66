// A heap for the records that shows every leak and every stale pointer, and a way to write DER by hand.
#pragma once

#include <atomic>

#include <gtest/gtest.h>

#include "TesselAsn/memory.h"
#include "TesselAsn/values.h"
#include "tests/support/data.h"

// Its blocks are handed out in order, and the pages of a destroyed heap stay without access for good.
struct RecordHeap {
  static constexpr size_t SIZE = 64 << 20;
  static constexpr size_t PREFIX = 16;  // holds the block's size
  static constexpr DWORD EXHAUSTED = STATUS_NO_MEMORY;

  static inline uint8_t* pages;
  static inline std::atomic<size_t> used, live_blocks;
  // The request that finds this at 0 is refused, with a fault if `faults` is set. Negative: none is.
  static inline std::atomic<int> requests_left;
  static inline bool faults;

  static void create() {
    pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, SIZE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    used = live_blocks = 0;
    requests_left = -1;
    faults = false;
  }
  static void destroy() { VirtualFree(pages, SIZE, MEM_DECOMMIT); }
  static bool holds(const void* block) { return block >= pages && block < pages + SIZE; }
  // Lets a long test use the pages again. Fails if a block is left.
  static bool rewind() {
    if (live_blocks != 0) return false;
    std::memset(pages, 0, used.exchange(0));
    return true;
  }

  static void* allocate(size_t size, const char*, int) {
    if (requests_left >= 0 && requests_left-- == 0) {
      if (faults) RaiseException(EXHAUSTED, EXCEPTION_NONCONTINUABLE, 0, nullptr);
      return nullptr;
    }
    uint8_t* block = pages + used.fetch_add((size / PREFIX + 2) * PREFIX) + PREFIX;
    size_of(block) = size;
    ++live_blocks;
    return block;
  }
  static void* reallocate(void* block, size_t size, const char* file, int line) {
    void* moved = allocate(size, file, line);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(size, size_of(block)));
    release(block);
    return moved;
  }
  static void release(void* block) {
    if (!holds(block) || size_of(block) == 0) __builtin_trap();  // foreign, or freed already
    std::memset(block, 0xDD, std::exchange(size_of(block), 0));
    --live_blocks;
  }
  static size_t& size_of(void* block) { return static_cast<size_t*>(block)[-1]; }

  static constexpr Asn1MemoryHooks HOOKS{allocate, reallocate, release};
};

class AsnTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordHeap::create();
    ASSERT_TRUE(asn_install_hooks(RecordHeap::HOOKS));
  }
  void TearDown() override {
    EXPECT_EQ(RecordHeap::live_blocks, 0u);
    RecordHeap::destroy();
  }
};

// One element in hexadecimal, with the length filled in.
inline std::string tlv(const std::string& identifier, const std::string& contents) {
  const size_t size = from_hex(contents).size();
  ByteVector length{static_cast<uint8_t>(size)};
  if (size > 0xFF) length.insert(length.begin(), static_cast<uint8_t>(size >> 8));
  if (size > 0x7F) length.insert(length.begin(), static_cast<uint8_t>(0x80 + length.size()));
  return to_hex(from_hex(identifier) + length + from_hex(contents));
}

template <class T>
std::string der_of(const T& object) {
  return to_hex(asn_bytes(asn_encode(object).get()));
}

template <class T>
Asn<T> decoded(const std::string& hex) {
  return asn_decode<T>(from_hex(hex));
}
