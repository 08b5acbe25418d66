#include "core/residue.h"

[[gnu::noinline]] void wipe_dead_stack(size_t depth) {
  // The caller's stack pointer, right above the return address.
  uint8_t* const caller = static_cast<uint8_t*>(__builtin_dwarf_cfa());
  // The block lies below this frame, and so begins deeper than `depth` below the caller. Its end may lie
  // above that of its size, by what alloca adds for alignment.
  uint8_t* const block = static_cast<uint8_t*>(__builtin_alloca(depth));
  uint8_t* const deepest = caller - depth;
  wipe({deepest, static_cast<size_t>(block + depth - deepest)});
}
