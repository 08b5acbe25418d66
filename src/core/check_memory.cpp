#include "core/check_memory.h"

namespace {

constexpr uint32_t START_A = 0x3275AED6;
constexpr uint32_t START_B = 0xEEEEEEEC;
constexpr uint32_t FEEDBACK = 0xB2AD9625;

// An odd register takes the feedback in place of the input. No branch: the input may be a key share.
uint32_t step(uint32_t shift_register, uint32_t input) {
  const uint32_t odd = 0 - (shift_register & 1);
  return shift_register >> 1 ^ (FEEDBACK & odd) ^ (input & ~odd);
}

}  // namespace

void checkmem_compute(Bytes data, uint32_t& checksum) {
  const size_t words = data.size() / 4;
  if (words == 0) return;
  const auto word = [&](size_t i) { return load_le32(data.data() + 4 * i); };

  uint32_t a = START_A;
  uint32_t b = START_B;
  for (size_t i = 0; i + 1 < words; i += 2) {
    a = step(a, word(i) ^ b);
    b = step(b, word(i + 1) ^ a);
  }
  if (words % 2 != 0) a = step(a, word(words - 1) ^ b);
  checksum = a + b;
}

bool checkmem_verify(Bytes data, uint32_t expected) {
  uint32_t checksum = ~expected;
  checkmem_compute(data, checksum);
  return checksum == expected;
}
