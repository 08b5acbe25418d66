#include "support/compare.h"

namespace {

constexpr uint8_t PROBE[] = {0x5A, 0xC3, 0x96, 0x0F, 0xA5, 0x3C, 0x69, 0xF0};
constexpr uint8_t PROBE_COPY[] = {0x5A, 0xC3, 0x96, 0x0F, 0xA5, 0x3C, 0x69, 0xF0};
constexpr uint8_t PROBE_CHANGED[] = {0x5A, 0xC3, 0x97, 0x0F, 0xA5, 0x3C, 0x69, 0xF0};

// One copy of the code serves the probes and the real comparison, and the volatile reads keep the compiler
// from working out the probes' results in advance.
[[gnu::noinline]] bool same(const volatile uint8_t* a, const volatile uint8_t* b, size_t length) {
  int difference = 0;
  for (size_t i = 0; i < length; ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

}  // namespace

bool cmpmem_equal(Bytes a, Bytes b) {
  if (!same(PROBE, PROBE_COPY, sizeof PROBE) || same(PROBE, PROBE_CHANGED, sizeof PROBE)) return false;
  return a.size() == b.size() && same(a.data(), b.data(), a.size());
}
