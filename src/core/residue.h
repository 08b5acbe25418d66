// Keeping secrets out of the places where the compiler would leave them.
#pragma once

#include "support/bytes.h"

// The word, with its origin hidden from the optimiser. Without this, (half + value) - mask would become
// half + (value - mask), and the clear key word would be computed once and kept.
[[gnu::always_inline]] inline uint32_t opaque(uint32_t word) {
  asm("" : "+r"(word));
  return word;
}

// Overwrites that many bytes below the caller's frame.
void wipe_dead_stack(size_t depth);

template <class Work>
[[gnu::noinline]] auto call_in_own_frame(Work& work) {
  return work();
}

// Runs the work and then wipes the stack that it used: its locals, and the spilled registers that no
// variable names. Depth is at least what the work and its callees take.
template <size_t Depth, class Work>
auto without_residue(Work work) {
  struct Wiper {
    ~Wiper() { wipe_dead_stack(Depth); }
  } const wiper;
  return call_in_own_frame(work);
}
