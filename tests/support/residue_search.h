// Looking for what work with a secret leaves in the heaps and on the dead stack. The search knows a secret
// only with its bits inverted, or it would find its own copy.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/masked_secret.h"
#include "core/residue.h"
#include "support/bytes.h"

inline constexpr size_t DEAD_STACK_SIZE = 64 * 1024;

template <size_t Size>
using Inverted = std::array<uint8_t, Size>;

template <size_t Size>
Inverted<Size> inverted(Bytes clear) {
  return without_residue<4096>([&] {
    Inverted<Size> copy;
    for (size_t i = 0; i < Size; ++i) copy[i] = static_cast<uint8_t>(~clear[i]);
    return copy;
  });
}

// Of any length.
inline ByteVector inverted(const MaskedSecret& secret) {
  ByteVector copy(secret.size());
  without_residue<4096>([&] {
    masked_reveal(secret, copy);
    for (uint8_t& byte : copy) byte = static_cast<uint8_t>(~byte);
  });
  return copy;
}

// Whether the memory holds `length` consecutive bytes of the secret that begin at a multiple of `step`.
inline bool holds_part_of(Bytes memory, Bytes secret, size_t length = 8, size_t step = 1) {
  const auto inverse = [](uint8_t a, uint8_t b) { return (a ^ b) == 0xFF; };
  for (size_t at = 0; at + length <= secret.size(); at += step) {
    if (!std::ranges::search(memory, secret.subspan(at, length), inverse).empty()) return true;
  }
  return false;
}

// Every committed page of every heap, free blocks too, but for the places where secrets are meant to lie.
inline bool heaps_hold_part_of(Bytes secret, size_t length = 8, std::span<const Bytes> homes = {}) {
  std::array<HANDLE, 32> heaps;
  const DWORD count = GetProcessHeaps(heaps.size(), heaps.data());
  for (const HANDLE heap : std::span(heaps).first(count)) {
    for (PROCESS_HEAP_ENTRY entry = {}; HeapWalk(heap, &entry);) {
      if (!(entry.wFlags & PROCESS_HEAP_REGION)) continue;
      Bytes rest = {static_cast<uint8_t*>(entry.lpData), entry.Region.dwCommittedSize};
      std::vector<Bytes> inside;
      for (const Bytes home : homes) {
        if (home.data() >= rest.data() && home.data() + home.size() <= rest.data() + rest.size()) {
          inside.push_back(home);
        }
      }
      std::ranges::sort(inside, {}, [](Bytes home) { return home.data(); });
      for (const Bytes home : inside) {
        if (holds_part_of(rest.first(static_cast<size_t>(home.data() - rest.data())), secret, length))
          return true;
        rest = rest.subspan(static_cast<size_t>(home.data() + home.size() - rest.data()));
      }
      if (holds_part_of(rest, secret, length)) return true;
    }
  }
  return false;
}

inline std::array<uint8_t, DEAD_STACK_SIZE> dead_stack;
inline const uint8_t* dead_stack_top;

// Copies what the work left below this frame, without a call that would overwrite it.
[[gnu::noinline]] inline void run_and_keep_stack(const std::function<void()>& work) {
  wipe_dead_stack(2 * DEAD_STACK_SIZE);
  dead_stack_top = static_cast<const uint8_t*>(__builtin_frame_address(0));
  const auto* below = static_cast<const volatile uint8_t*>(dead_stack_top) - DEAD_STACK_SIZE;
  work();
  for (size_t i = 0; i < DEAD_STACK_SIZE; ++i) dead_stack[i] = below[i];
}

// The `size` bytes that the last run left right below an address of its stack.
inline Bytes kept_below(const uint8_t* address, size_t size) {
  return Bytes(dead_stack).first(DEAD_STACK_SIZE - static_cast<size_t>(dead_stack_top - address)).last(size);
}

// The stack pointer of the caller.
[[gnu::noinline]] inline uint8_t* stack_pointer() { return static_cast<uint8_t*>(__builtin_dwarf_cfa()); }

// Of what the last run left. The compiler spills single words too, in any order. A secret longer than its
// masked prefix lies in clear beyond it, in its home, the value share; so do keys taken from that part.
inline void expect_left_nowhere(const std::string& name, Bytes secret, std::span<const Bytes> homes = {}) {
  EXPECT_FALSE(holds_part_of(dead_stack, secret)) << name << ": on the stack";
  EXPECT_FALSE(holds_part_of(dead_stack, secret, 4, 4)) << name << ": a word on the stack";
  EXPECT_FALSE(heaps_hold_part_of(secret, 8, homes)) << name << ": in a heap";
}
