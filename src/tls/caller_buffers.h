// The blocks that the own engine has handed to callers. FreeContextBuffer gets those and the platform's
// alike, and must give each back to the allocator that made it.
#pragma once

#include "tls/cryptmem.h"

// Records the block and returns it. Null, with the block freed, if it was null or cannot be recorded.
void* ssp_hand_out_block(CryptMemory<void> block);

template <class T>
T* ssp_hand_out(CryptMemory<T> block) {
  return static_cast<T*>(ssp_hand_out_block(CryptMemory<void>(block.release())));
}

// Frees the block if it is one of those, and says whether it was.
bool ssp_take_back(void* block);
