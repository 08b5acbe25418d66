// Keeping secrets out of the places where the compiler would leave them.
#pragma once

#include "support/bytes.h"

// The word, with its origin hidden from the optimiser. Without this, (half + value) - mask would become
// half + (value - mask), and the clear key word would be computed once and kept.
[[gnu::always_inline]] inline uint32_t opaque(uint32_t word) {
  asm("" : "+r"(word));
  return word;
}

// Overwrites the `depth` bytes below the caller's stack pointer, to the last one, but for those at their top
// that its own frame takes.
void wipe_dead_stack(size_t depth);

template <class Work>
[[gnu::noinline]] auto call_in_own_frame(Work& work) {
  return work();
}

// More than wipe_dead_stack's own frame, which lies just below its caller's and which it cannot wipe.
constexpr size_t WIPER_FRAME_SIZE = 128;

// Calls the work with a gap between the caller's frame and the work's, where the frame of a wipe_dead_stack
// called from the caller will lie. The gap's destructor touches it after the call, so the call cannot become
// a jump that frees the gap first.
template <class Work>
[[gnu::noinline]] auto call_below_wiper_frame(Work& work) {
  struct Gap {
    volatile uint8_t* bytes;
    ~Gap() { bytes[0] = 0; }
  } const gap = {static_cast<volatile uint8_t*>(__builtin_alloca(WIPER_FRAME_SIZE))};
  return call_in_own_frame(work);
}

// Runs the work and then wipes the stack that it used: its locals, and the spilled registers that no
// variable names. That is the WIPER_FRAME_SIZE + Depth bytes below the caller's stack pointer, so Depth is at
// least what the work and its callees take, and the two small frames of the calls that run it.
template <size_t Depth, class Work>
auto without_residue(Work work) {
  struct Wiper {
    ~Wiper() { wipe_dead_stack(WIPER_FRAME_SIZE + Depth); }
  } const wiper;
  return call_below_wiper_frame(work);
}
