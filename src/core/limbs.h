// Limbs: the widest words that the processor multiplies, in which numbers of a fixed size are worked on.
// Montgomery's R, and so every residue, is the same for either width.
#pragma once

#include <x86intrin.h>

#include "core/bignum.h"

#ifdef __SIZEOF_INT128__
using Limb = uint64_t;
using DoubleLimb = unsigned __int128;
#else
using Limb = uint32_t;
using DoubleLimb = uint64_t;
#endif

constexpr size_t LIMB_BITS = 8 * sizeof(Limb);
constexpr size_t WORDS_PER_LIMB = sizeof(Limb) / sizeof(Word);

template <size_t Count>
using LimbArray = std::array<Limb, Count>;

inline Limb limb_of(const Bignum& x, size_t index) {
  Limb limb;
  std::memcpy(&limb, x.begin() + index * WORDS_PER_LIMB, sizeof limb);
  return limb;
}

template <size_t Count>
LimbArray<Count> limbs_of(const Bignum& x) {
  LimbArray<Count> limbs;
  std::memcpy(limbs.data(), x.begin(), sizeof limbs);
  return limbs;
}

// The processor's add with carry and subtract with borrow, which plain sums of limbs do not become.
[[gnu::always_inline]] inline unsigned char add_with_carry(unsigned char carry, Limb a, Limb b, Limb& sum) {
#ifdef __SIZEOF_INT128__
  return _addcarry_u64(carry, a, b, reinterpret_cast<unsigned long long*>(&sum));
#else
  return _addcarry_u32(carry, a, b, &sum);
#endif
}

[[gnu::always_inline]] inline unsigned char subtract_with_borrow(unsigned char borrow, Limb a, Limb b,
                                                                 Limb& difference) {
#ifdef __SIZEOF_INT128__
  return _subborrow_u64(borrow, a, b, reinterpret_cast<unsigned long long*>(&difference));
#else
  return _subborrow_u32(borrow, a, b, &difference);
#endif
}
