#include "core/montgomery.h"

#include <x86intrin.h>

namespace {

constexpr size_t LIMB_BITS = 8 * sizeof(Limb);
constexpr size_t WORDS_PER_LIMB = sizeof(Limb) / sizeof(Word);

Limb limb_of(const Bignum& x, size_t index) {
  Limb limb;
  std::memcpy(&limb, x.begin() + index * WORDS_PER_LIMB, sizeof limb);
  return limb;
}

// The processor's subtract with borrow, which a plain difference of limbs does not become.
[[gnu::always_inline]] inline unsigned char subtract_with_borrow(unsigned char borrow, Limb a, Limb b,
                                                                 Limb& difference) {
#ifdef __SIZEOF_INT128__
  return _subborrow_u64(borrow, a, b, reinterpret_cast<unsigned long long*>(&difference));
#else
  return _subborrow_u32(borrow, a, b, &difference);
#endif
}

template <size_t Count>
using LimbArray = std::array<Limb, Count>;

template <size_t Count>
LimbArray<Count> limbs_of(const Bignum& x) {
  LimbArray<Count> limbs;
  std::memcpy(limbs.data(), x.begin(), sizeof limbs);
  return limbs;
}

// Three limbs that sums of products are added into, column by column.
struct Accumulator {
  Limb low = 0;
  Limb middle = 0;
  Limb high = 0;

  // Three instructions, one carry chain. Written in C, the carries come back out of the flags into registers
  // and the accumulator goes to memory.
  [[gnu::always_inline]] void add(DoubleLimb product) {
    const auto product_low = static_cast<Limb>(product);
    const auto product_high = static_cast<Limb>(product >> LIMB_BITS);
    asm("add %[product_low], %[low]\n\t"
        "adc %[product_high], %[middle]\n\t"
        "adc $0, %[high]"
        : [low] "+r"(low), [middle] "+r"(middle), [high] "+r"(high)
        : [product_low] "r"(product_low), [product_high] "r"(product_high)
        : "cc");
  }
  [[gnu::always_inline]] void add_product(Limb a, Limb b) { add(DoubleLimb{a} * b); }
  [[gnu::always_inline]] void add(const Accumulator& other) {
    asm("add %[other_low], %[low]\n\t"
        "adc %[other_middle], %[middle]\n\t"
        "adc %[other_high], %[high]"
        : [low] "+r"(low), [middle] "+r"(middle), [high] "+r"(high)
        : [other_low] "r"(other.low), [other_middle] "r"(other.middle), [other_high] "r"(other.high)
        : "cc");
  }
  // Takes the low limb, and moves on to the next column.
  [[gnu::always_inline]] Limb shift() {
    const Limb column = low;
    low = middle;
    middle = high;
    high = 0;
    return column;
  }
};

// Brings t, which is below twice the modulus, below the modulus. No branch tells whether it had to.
template <size_t Limbs>
void reduce_once(Bignum& out, const LimbArray<Limbs>& t, Limb t_top, const LimbArray<Limbs>& modulus) {
  LimbArray<Limbs> result;
  unsigned char borrow = 0;
  for (size_t j = 0; j < Limbs; ++j) borrow = subtract_with_borrow(borrow, t[j], modulus[j], result[j]);
  const Limb keep_t = t_top - borrow;  // all ones if t was below the modulus, else zero
  for (size_t j = 0; j < Limbs; ++j) result[j] ^= (result[j] ^ t[j]) & keep_t;
  std::memcpy(out.begin(), result.data(), sizeof result);
}

// x * y / R, column by column: each column of the product takes the products of limbs whose indices add up
// to it, of x and y and of the modulus and the multiples chosen for the columns before. In the lower half
// each column then chooses the multiple of the modulus that clears it; the upper half is the result. A square
// makes each product of two different limbs once.
template <bool Square, size_t Limbs>
[[gnu::always_inline]] inline void add_column(Accumulator& sum, const LimbArray<Limbs>& x,
                                              const LimbArray<Limbs>& y, size_t column, size_t first,
                                              size_t last) {
  if constexpr (Square) {
    // Each product of two different limbs appears twice: it is made once, and the sum of them added twice.
    Accumulator twice;
#pragma GCC unroll 16
    for (size_t j = first; 2 * j < column; ++j) twice.add_product(x[j], x[column - j]);
    sum.add(twice);
    sum.add(twice);
    if (column % 2 == 0) sum.add_product(x[column / 2], x[column / 2]);
  } else {
#pragma GCC unroll 16
    for (size_t j = first; j <= last; ++j) sum.add_product(x[j], y[column - j]);
  }
}

// x * y / R, column by column: each column of the product takes the products of limbs whose indices add up
// to it, of x and y and of the modulus and the multiples chosen for the columns before. In the lower half
// each column then chooses the multiple of the modulus that clears it; the upper half is the result. A square
// makes each product of two different limbs once.
template <size_t Limbs, bool Square>
[[gnu::always_inline]] inline void montgomery_columns(Bignum& out, const Bignum& a, const Bignum& b,
                                                      const Modulus& modulus) {
  const LimbArray<Limbs> x = limbs_of<Limbs>(a);
  const LimbArray<Limbs> y = limbs_of<Limbs>(b);
  const LimbArray<Limbs> m = limbs_of<Limbs>(modulus.number);
  LimbArray<Limbs> multiples;
  LimbArray<Limbs> t;
  Accumulator sum;
#pragma GCC unroll 32
  for (size_t column = 0; column < Limbs; ++column) {
    add_column<Square>(sum, x, y, column, 0, column);
#pragma GCC unroll 16
    for (size_t j = 0; j < column; ++j) sum.add_product(multiples[j], m[column - j]);
    multiples[column] = sum.low * modulus.n0;
    sum.add_product(multiples[column], m[0]);
    sum.shift();
  }
#pragma GCC unroll 32
  for (size_t column = Limbs; column < 2 * Limbs - 1; ++column) {
    add_column<Square>(sum, x, y, column, column - Limbs + 1, Limbs - 1);
#pragma GCC unroll 16
    for (size_t j = column - Limbs + 1; j < Limbs; ++j) sum.add_product(multiples[j], m[column - j]);
    t[column - Limbs] = sum.shift();
  }
  t[Limbs - 1] = sum.shift();
  reduce_once<Limbs>(out, t, sum.low, m);
}

template <size_t Bits>
void bignum_mont_mul_fixed(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus) {
  montgomery_columns<Bits / LIMB_BITS, false>(out, a, b, modulus);
}

template <size_t Bits>
void bignum_mont_sqr_fixed(Bignum& out, const Bignum& a, const Modulus& modulus) {
  montgomery_columns<Bits / LIMB_BITS, true>(out, a, a, modulus);
}

using Product = void (*)(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus);
using Square = void (*)(Bignum& out, const Bignum& a, const Modulus& modulus);

struct MontgomerySize {
  Product product;
  Square square;
};

template <size_t Bits>
constexpr MontgomerySize MONTGOMERY_SIZE = {bignum_mont_mul_fixed<Bits>, bignum_mont_sqr_fixed<Bits>};

// Null for a size that is held as it is.
const MontgomerySize* montgomery_size(const Bignum& modulus) {
  switch (modulus.size() * WORD_BITS) {
    case 256: return &MONTGOMERY_SIZE<256>;
    case 512: return &MONTGOMERY_SIZE<512>;
    case 1024: return &MONTGOMERY_SIZE<1024>;
    default: return nullptr;
  }
}

}  // namespace

Limb bignum_mont_n0(Limb m0) {
  if (m0 % 2 == 0) return 0;
  Limb inverse = m0;  // right in its low three bits; each Newton step doubles that
  while (m0 * inverse != 1) inverse *= 2 - m0 * inverse;
  return 0 - inverse;
}

Modulus bignum_modulus(Bytes number) {
  Modulus modulus = {Bignum(number)};
  if (montgomery_size(modulus.number)) modulus.n0 = bignum_mont_n0(limb_of(modulus.number, 0));
  return modulus;
}

Bignum bignum_to_mont(Words x, const Modulus& modulus) {
  const size_t shift = modulus.n0 != 0 ? modulus.number.size() : 0;
  WideBignum shifted(shift + x.size());
  bignum_copy(MutableWords(shifted).subspan(shift), x);
  Bignum residue(modulus.number.size());
  bignum_divmod({}, residue, shifted, modulus.number);  // declines zero, whose residue is there already
  return residue;
}

Bignum bignum_from_mont(const Bignum& x, const Modulus& modulus) {
  Bignum plain(x.size());
  bignum_set_word(plain, 1);
  bignum_modmul(plain, plain, x, modulus);
  return plain;
}

void bignum_modmul(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus) {
  if (modulus.n0 != 0) {
    montgomery_size(modulus.number)->product(out, a, b, modulus);
  } else if (!bignum_mulmod(out, a, b, modulus.number)) {
    bignum_zero(out);  // a factor was zero
  }
}

void bignum_modsqr(Bignum& out, const Bignum& a, const Modulus& modulus) {
  if (modulus.n0 != 0) {
    montgomery_size(modulus.number)->square(out, a, modulus);
  } else {
    bignum_modmul(out, a, a, modulus);
  }
}
