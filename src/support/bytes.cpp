#include "support/bytes.h"

void copy_bytes(MutableBytes to, Bytes from) {
  if (from.size() > to.size()) __builtin_trap();
  if (!from.empty()) std::memmove(to.data(), from.data(), from.size());
}

// A string store, which the processor runs a cache line at a time; 32-bit msvcrt's memset stores a few bytes
// a cycle. As an asm statement it is also out of the compiler's sight, which cannot drop it.
void wipe(MutableBytes bytes) {
  uint8_t* at = bytes.data();
  size_t count = bytes.size();
  asm volatile("rep stosb" : "+D"(at), "+c"(count) : "a"(0) : "memory");
}
