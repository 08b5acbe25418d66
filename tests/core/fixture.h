// What the core's tests share.
#pragma once

#include <random>

#include <gmock/gmock.h>

#include "core/error_detail.h"
#include "tests/support/core_setup.h"

class CoreTest : public testing::Test, public CoreSetup {
 protected:
  // Seeded, so that a failure comes back.
  ByteVector arbitrary_bytes(size_t count) {
    ByteVector bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(dice());
    return bytes;
  }

  OwnedSecret masked(Bytes secret) { return masked_create(generator.get(), secret); }

  std::mt19937 dice{1};
};

template <class Array>
Array array_of(Bytes bytes) {
  Array array{};
  copy_bytes(mutable_bytes_of(array), bytes);
  return array;
}

// A generator that claims to be ready and gives nothing.
inline RandomGenerator broken_generator() {
  return {.get_bytes = [](RandomGenerator&, MutableBytes) { return false; },
          .is_ready = [](const RandomGenerator*) { return true; }};
}

#define EXPECT_FAILS_WITH(call, code)                    \
  do {                                                   \
    SetLastError(0);                                     \
    EXPECT_FALSE(call);                                  \
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(code)); \
  } while (false)
