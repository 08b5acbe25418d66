#include "core/hash_step.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "core/cipher_rounds.h"

namespace {

constexpr size_t QUARTERS = 4;

// The linear parts of the step work on the widest words that the processor has registers for: as pairs of
// registers, 64-bit quarters spill on x86 at every shift and exchange.
using RegisterWord = std::conditional_t<sizeof(void*) == 8, uint64_t, uint32_t>;
constexpr int REGISTER_BITS = sizeof(RegisterWord) * 8;
constexpr size_t QUARTER_WORDS = sizeof(uint64_t) / sizeof(RegisterWord);
constexpr size_t WORDS = QUARTERS * QUARTER_WORDS;
constexpr int KEY_WORD_BITS = 32;
constexpr int PSI_WORD_BITS = 16;  // psi shifts 16-bit words
// A 256-bit value in words, the least significant first; quarter j is words j * QUARTER_WORDS and on.
using RegisterWords = std::array<RegisterWord, WORDS>;

// Of the key generation's constants, only this one is not zero.
constexpr RegisterWords C3 = std::bit_cast<RegisterWords>(
    HashQuarters{0xFF00FF00FF00FF00, 0x00FF00FF00FF00FF, 0xFF0000FF00FFFF00, 0xFF00FFFF000000FF});

using StepKey = std::array<uint32_t, CIPHER_KEY_WORDS>;

// One key for each lane, in clear: they come from the message, not from a key object.
struct StepKeys {
  const StepKey* of_lane;

  [[gnu::always_inline]] auto adder(size_t index) const {
    return [this, index](uint32_t half, size_t lane) { return half + of_lane[lane][index]; };
  }
};

[[gnu::always_inline]] inline RegisterWords operator^(const RegisterWords& a, const RegisterWords& b) {
  RegisterWords sum;
#pragma GCC unroll 8
  for (size_t i = 0; i < WORDS; ++i) sum[i] = a[i] ^ b[i];
  return sum;
}

// (y4 y3 y2 y1) becomes (y1 ^ y2, y4, y3, y2), in quarters.
constexpr RegisterWords transform_a(const RegisterWords& y) {
  RegisterWords next;
#pragma GCC unroll 8
  for (size_t i = 0; i < WORDS - QUARTER_WORDS; ++i) next[i] = y[i + QUARTER_WORDS];
#pragma GCC unroll 2
  for (size_t i = 0; i < QUARTER_WORDS; ++i) next[WORDS - QUARTER_WORDS + i] = y[i] ^ y[i + QUARTER_WORDS];
  return next;
}

// Exchanges the fields of b that the mask selects with the fields of a that lie `shift` bits higher.
[[gnu::always_inline]] inline void exchange_fields(RegisterWord& a, RegisterWord& b, int shift,
                                                   RegisterWord mask) {
  const RegisterWord difference = (a >> shift ^ b) & mask;
  a ^= difference << shift;
  b ^= difference;
}

// The words at one place in each of the four quarters. Key word m takes byte m of each quarter, so a
// transposition, first of bytes and then of byte pairs, gives the key words that this place holds.
using Column = std::array<RegisterWord, QUARTERS>;

[[gnu::always_inline]] inline void transform_p(StepKey& key, Column w, size_t part) {
  constexpr auto EVEN_BYTES = static_cast<RegisterWord>(0x00FF00FF00FF00FF);
  constexpr auto EVEN_PAIRS = static_cast<RegisterWord>(0x0000FFFF0000FFFF);
  exchange_fields(w[0], w[1], 8, EVEN_BYTES);
  exchange_fields(w[2], w[3], 8, EVEN_BYTES);
  exchange_fields(w[0], w[2], 16, EVEN_PAIRS);
  exchange_fields(w[1], w[3], 16, EVEN_PAIRS);
  // Now each 32 bits of word j hold key word j of their half of the quarters.
#pragma GCC unroll 4
  for (size_t j = 0; j < QUARTERS; ++j) {
#pragma GCC unroll 2
    for (size_t half = 0; half < REGISTER_BITS / KEY_WORD_BITS; ++half) {
      key[j + QUARTERS * (part + half)] =
          static_cast<uint32_t>(w[j] >> (KEY_WORD_BITS % REGISTER_BITS * half));
    }
  }
}

// A moves the quarters one place down and puts y1 ^ y2 on top, so U and V are windows into sequences of
// quarters in which each is the XOR of the fourth and third before it. The constant that U takes on the way
// moves along with it.
void generate_keys(std::array<StepKey, QUARTERS>& keys, const RegisterWords& h, const RegisterWords& m) {
  constexpr size_t U_STEP = 1;
  constexpr size_t V_STEP = 2;
  constexpr std::array<RegisterWords, QUARTERS> CONSTANTS = {RegisterWords{}, RegisterWords{}, C3,
                                                             transform_a(C3)};
  std::array<RegisterWord, (QUARTERS + U_STEP * (QUARTERS - 1)) * QUARTER_WORDS> u;
  std::array<RegisterWord, (QUARTERS + V_STEP * (QUARTERS - 1)) * QUARTER_WORDS> v;
  const auto extend = [](auto& sequence, const RegisterWords& start) {
    std::ranges::copy(start, sequence.begin());
#pragma GCC unroll 16
    for (size_t i = WORDS; i < sequence.size(); ++i) {
      sequence[i] = sequence[i - WORDS] ^ sequence[i - WORDS + QUARTER_WORDS];
    }
  };
  extend(u, h);
  extend(v, m);
#pragma GCC unroll 2
  for (size_t part = 0; part < QUARTER_WORDS; ++part) {
#pragma GCC unroll 4
    for (size_t j = 0; j < QUARTERS; ++j) {
      Column w;
#pragma GCC unroll 4
      for (size_t q = 0; q < QUARTERS; ++q) {
        const size_t at = q * QUARTER_WORDS + part;
        w[q] = u[U_STEP * j * QUARTER_WORDS + at] ^ v[V_STEP * j * QUARTER_WORDS + at] ^ CONSTANTS[j][at];
      }
      transform_p(keys[j], w, part);
    }
  }
}

// Encrypts as many quarters as there are lanes, each under its own key.
[[gnu::noinline]] void hctx_encrypt_block(uint64_t* quarters, const ExpandedSbox& table,
                                          const StepKey* keys) {
  Lanes<CIPHER_LANES> blocks;
#pragma GCC unroll 4
  for (size_t lane = 0; lane < CIPHER_LANES; ++lane) {
    blocks[lane] = load_block(bytes_of(quarters[lane]).data());
  }
  blocks = run_rounds<ENCRYPTION>(blocks, StepKeys{keys}, table);
#pragma GCC unroll 4
  for (size_t lane = 0; lane < CIPHER_LANES; ++lane) {
    quarters[lane] = uint64_t{blocks[lane].n2} << 32 | blocks[lane].n1;
  }
}

// The word that begins `shift` bits into `low`.
[[gnu::always_inline]] inline RegisterWord window(RegisterWord low, RegisterWord high, int shift) {
  return low >> shift | high << (REGISTER_BITS - shift);
}

// z[i] ^ z[i+1] for the 16-bit words that begin at word `at`. The next step's shift register starts a word
// later, and takes the same pairs again.
[[gnu::always_inline]] inline RegisterWord pairs_from(const RegisterWords& y, size_t at) {
  return y[at] ^ window(y[at], y[at + 1], PSI_WORD_BITS);
}

// Psi is a shift register of 16-bit words: z[i + 16] = z[i] ^ z[i+1] ^ z[i+2] ^ z[i+3] ^ z[i+12] ^ z[i+15].
// These are its next words, a word's worth. Only the last term depends on the word before, and a running
// XOR supplies that.
[[gnu::always_inline]] inline RegisterWord psi_output(const RegisterWords& y) {
  constexpr size_t TWELVE = 12 * PSI_WORD_BITS / REGISTER_BITS;  // z[i+12] begins this word
  constexpr int TWO = 2 * PSI_WORD_BITS % REGISTER_BITS;         // and z[i+2] so many bits into the pairs
  const RegisterWord pairs = pairs_from(y, 0);
  RegisterWord next = pairs ^ (TWO == 0 ? pairs_from(y, 1) : window(pairs, pairs_from(y, 1), TWO));
  next ^= y[TWELVE] ^ y[WORDS - 1] >> (REGISTER_BITS - PSI_WORD_BITS);
#pragma GCC unroll 2
  for (int shift = PSI_WORD_BITS; shift < REGISTER_BITS; shift *= 2) next ^= next << shift;
  return next;
}

template <size_t Times>
[[gnu::always_inline]] inline RegisterWords transform_psi(RegisterWords y) {
  constexpr size_t PER_WORD = REGISTER_BITS / PSI_WORD_BITS;
#pragma GCC unroll 64
  for (size_t i = 0; i < Times / PER_WORD; ++i) {
    const RegisterWord next = psi_output(y);
#pragma GCC unroll 8
    for (size_t k = 0; k + 1 < WORDS; ++k) y[k] = y[k + 1];
    y[WORDS - 1] = next;
  }
  if constexpr (constexpr int SHIFT = Times % PER_WORD * PSI_WORD_BITS; SHIFT != 0) {
    const RegisterWord next = psi_output(y);
#pragma GCC unroll 8
    for (size_t k = 0; k + 1 < WORDS; ++k) y[k] = window(y[k], y[k + 1], SHIFT);
    y[WORDS - 1] = window(y[WORDS - 1], next, SHIFT);
  }
  return y;
}

// Psi applied many times is still linear: each of the result's 16-bit words is the XOR of the words of y that
// its mask names. The masks come from running the shift register on masks in place of words, at compile
// time. For 61 steps that is 147 XORs, less work than the shift register's; for 12 it is more.
constexpr size_t PSI_WORDS = WORDS * REGISTER_BITS / PSI_WORD_BITS;
using PsiWords = std::array<uint16_t, PSI_WORDS>;

template <size_t Times>
constexpr PsiWords psi_masks() {
  PsiWords z;
  for (size_t i = 0; i < PSI_WORDS; ++i) z[i] = static_cast<uint16_t>(1U << i);
  for (size_t step = 0; step < Times; ++step) {  // the shift register above, on masks
    const auto next = static_cast<uint16_t>(z[0] ^ z[1] ^ z[2] ^ z[3] ^ z[12] ^ z[15]);
    std::shift_left(z.begin(), z.end(), 1);
    z.back() = next;
  }
  return z;
}

template <size_t Times>
[[gnu::always_inline]] inline RegisterWords transform_psi_by_masks(const RegisterWords& y) {
  constexpr PsiWords MASKS = psi_masks<Times>();
  const auto z = std::bit_cast<PsiWords>(y);
  PsiWords result;
#pragma GCC unroll 16
  for (size_t j = 0; j < PSI_WORDS; ++j) {
    uint16_t sum = 0;
#pragma GCC unroll 16
    for (size_t i = 0; i < PSI_WORDS; ++i) {
      if (MASKS[j] >> i & 1) sum ^= z[i];
    }
    result[j] = sum;
  }
  return std::bit_cast<RegisterWords>(result);
}

}  // namespace

void hctx_step(HashQuarters& chaining_value, const HashQuarters& block, const ExpandedSbox& table) {
  const auto h = std::bit_cast<RegisterWords>(chaining_value);
  const auto m = std::bit_cast<RegisterWords>(block);
  std::array<StepKey, QUARTERS> keys;
  generate_keys(keys, h, m);
  HashQuarters s = chaining_value;
  for (size_t i = 0; i < QUARTERS; i += CIPHER_LANES) hctx_encrypt_block(&s[i], table, &keys[i]);
  const RegisterWords mixed = transform_psi_by_masks<61>(
      h ^ transform_psi<1>(m ^ transform_psi<12>(std::bit_cast<RegisterWords>(s))));
  chaining_value = std::bit_cast<HashQuarters>(mixed);
}

void hctx_add256(HashQuarters& sum, const HashQuarters& block) {
  uint64_t carry = 0;
  for (size_t i = 0; i < QUARTERS; ++i) {
    const uint64_t addend = block[i] + carry;
    sum[i] += addend;
    carry = uint64_t{addend < carry} + uint64_t{sum[i] < addend};
  }
}
