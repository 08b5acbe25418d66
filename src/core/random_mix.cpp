#include "core/random_mix.h"

#include "core/residue.h"

namespace {

constexpr size_t DEGREE = std::tuple_size_v<RandomRegister>;
constexpr size_t STACK_DEPTH = 1024;

// A word is an element of GF(2^32) with its bits reflected: bit 31 is the coefficient of alpha^0.
constexpr uint32_t FIELD_ONE = 0x80000000;
constexpr uint32_t FIELD_REDUCTION = 0xEA508CBD;

// All ones if the bit is set. The state is secret, so its bits select by masks and not by branches.
constexpr uint32_t bit_mask(uint32_t word, unsigned bit) { return 0 - (word >> bit & 1); }

constexpr uint32_t times_alpha(uint32_t x) { return x >> 1 ^ (FIELD_REDUCTION & bit_mask(x, 0)); }

constexpr uint32_t field_product(uint32_t a, uint32_t x) {
  uint32_t product = 0;
  for (unsigned bit = 32; bit-- > 0; x = times_alpha(x)) product ^= x & bit_mask(a, bit);
  return product;
}

// Squaring is linear, so the squares of a word's bytes add up to its own.
constexpr auto BYTE_SQUARES = [] {
  std::array<std::array<uint32_t, 256>, 4> squares{};
  for (uint32_t place = 0; place < squares.size(); ++place) {
    for (uint32_t byte = 0; byte < squares[place].size(); ++byte) {
      squares[place][byte] = field_product(byte << 8 * place, byte << 8 * place);
    }
  }
  return squares;
}();

uint32_t field_square(uint32_t x) {
  return BYTE_SQUARES[0][x & 0xFF] ^ BYTE_SQUARES[1][x >> 8 & 0xFF] ^ BYTE_SQUARES[2][x >> 16 & 0xFF] ^
         BYTE_SQUARES[3][x >> 24];
}

// Adds coefficient * X^power, for a power below 2 * DEGREE - 1, reduced by X^11 = X + alpha.
[[gnu::always_inline]] inline void add_term(RandomRegister& sum, uint32_t coefficient, size_t power) {
  if (power < DEGREE) {
    sum[power] ^= coefficient;
  } else {
    sum[power - DEGREE] ^= times_alpha(coefficient);
    sum[power - DEGREE + 1] ^= coefficient;
  }
}

// a^2, times X if the mask is all ones.
RandomRegister square_and_shift(const RandomRegister& a, uint32_t shift_mask) {
  RandomRegister square = {};
#pragma GCC unroll 11
  for (size_t i = 0; i < DEGREE; ++i) add_term(square, field_square(a[i]), 2 * i);
  RandomRegister result = {};
#pragma GCC unroll 11
  for (size_t i = 0; i < DEGREE; ++i) {
    add_term(result, square[i] & ~shift_mask, i);
    add_term(result, square[i] & shift_mask, i + 1);
  }
  return result;
}

RandomRegister ring_product(const RandomRegister& a, const RandomRegister& b) {
  RandomRegister product = {};
  for (size_t i = 0; i < DEGREE; ++i) {
    for (size_t j = 0; j < DEGREE; ++j) add_term(product, field_product(a[i], b[j]), i + j);
  }
  return product;
}

// The exponent's most significant bit is bit 0 of its first word. It is odd, and a long one has all its bits.
RandomRegister power_of_x(const RandomRegister& state, std::span<const uint32_t> input) {
  RandomRegister power = {FIELD_ONE};
  for (size_t i = 0; i < input.size(); ++i) {
    uint32_t word = input[i] ^ state[DEGREE - input.size() + i];
    if (i == 0 && input.size() == RANDOM_LONG_INPUT_WORDS) word |= 1;
    if (i == input.size() - 1) word |= 1U << 31;
    for (unsigned bit = 0; bit < 32; ++bit) power = square_and_shift(power, bit_mask(word, bit));
  }
  return power;
}

}  // namespace

void random_mix(RandomRegister& state, std::span<const uint32_t> input) {
  without_residue<STACK_DEPTH>([&] { state = ring_product(power_of_x(state, input), state); });
}
