#include "core/residue.h"

[[gnu::noinline]] void wipe_dead_stack(size_t depth) {
  wipe({static_cast<uint8_t*>(__builtin_alloca(depth)), depth});
}
