#include "core/montgomery.h"

namespace {

constexpr size_t LIMB_BITS = 8 * sizeof(Limb);
constexpr size_t WORDS_PER_LIMB = sizeof(Limb) / sizeof(Word);

Limb limb_of(const Bignum& x, size_t index) {
  Limb limb;
  std::memcpy(&limb, x.begin() + index * WORDS_PER_LIMB, sizeof limb);
  return limb;
}

// Returns the low limb of a * b + addend + carry, and leaves the high one in carry.
[[gnu::always_inline]] inline Limb multiply_add(Limb a, Limb b, Limb addend, Limb& carry) {
  const DoubleLimb product = DoubleLimb{a} * b;
  auto low = static_cast<Limb>(product);
  auto high = static_cast<Limb>(product >> LIMB_BITS);
  low += addend;
  high += low < addend;
  low += carry;
  carry = high + (low < carry);
  return low;
}

// Brings t, which is below twice the modulus, below the modulus. No branch tells whether it had to.
template <size_t Limbs>
void reduce_once(Bignum& out, const std::array<Limb, Limbs + 1>& t, const Bignum& modulus) {
  std::array<Limb, Limbs> result;
  Limb borrow = 0;
  for (size_t j = 0; j < Limbs; ++j) {
    const DoubleLimb difference = DoubleLimb{t[j]} - limb_of(modulus, j) - borrow;
    result[j] = static_cast<Limb>(difference);
    borrow = static_cast<Limb>(difference >> LIMB_BITS) & 1;
  }
  const Limb keep_t = t[Limbs] - borrow;  // all ones if t was below the modulus, else zero
  for (size_t j = 0; j < Limbs; ++j) result[j] ^= (result[j] ^ t[j]) & keep_t;
  std::memcpy(out.begin(), result.data(), sizeof result);
}

// a * b / R. Each pass adds one row of the product and the multiple of the modulus that clears the low limb,
// and drops that limb.
template <size_t Bits>
void bignum_mont_mul_fixed(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus) {
  constexpr size_t LIMBS = Bits / LIMB_BITS;
  std::array<Limb, LIMBS + 1> t = {};
  for (size_t i = 0; i < LIMBS; ++i) {
    const Limb factor = limb_of(a, i);
    Limb row_carry = 0;
    Limb reduction_carry = 0;
    const Limb lowest = multiply_add(factor, limb_of(b, 0), t[0], row_carry);
    const Limb u = lowest * modulus.n0;
    multiply_add(u, limb_of(modulus.number, 0), lowest, reduction_carry);
#pragma GCC unroll 16
    for (size_t j = 1; j < LIMBS; ++j) {
      const Limb sum = multiply_add(factor, limb_of(b, j), t[j], row_carry);
      t[j - 1] = multiply_add(u, limb_of(modulus.number, j), sum, reduction_carry);
    }
    const DoubleLimb top = DoubleLimb{t[LIMBS]} + row_carry + reduction_carry;
    t[LIMBS - 1] = static_cast<Limb>(top);
    t[LIMBS] = static_cast<Limb>(top >> LIMB_BITS);
  }
  reduce_once<LIMBS>(out, t, modulus.number);
}

using Product = void (*)(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus);

Product montgomery_product(const Bignum& modulus) {
  switch (modulus.size() * WORD_BITS) {
    case 256: return bignum_mont_mul_fixed<256>;
    case 512: return bignum_mont_mul_fixed<512>;
    case 1024: return bignum_mont_mul_fixed<1024>;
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
  if (montgomery_product(modulus.number)) modulus.n0 = bignum_mont_n0(limb_of(modulus.number, 0));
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
    montgomery_product(modulus.number)(out, a, b, modulus);
  } else if (!bignum_mulmod(out, a, b, modulus.number)) {
    bignum_zero(out);  // a factor was zero
  }
}

void bignum_modsqr(Bignum& out, const Bignum& a, const Modulus& modulus) {
  bignum_modmul(out, a, a, modulus);
}
