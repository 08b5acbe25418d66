#include "support/bytes.h"

void copy_bytes(MutableBytes to, Bytes from) {
  if (from.size() > to.size()) __builtin_trap();
  if (!from.empty()) std::memmove(to.data(), from.data(), from.size());
}

void wipe(MutableBytes bytes) {
  if (bytes.empty()) return;
  std::memset(bytes.data(), 0, bytes.size());
  asm volatile("" : : "r"(bytes.data()) : "memory");  // as far as the compiler knows, this reads them
}
