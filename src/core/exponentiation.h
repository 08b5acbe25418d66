// Modular exponentiation. Numbers are whole 32-bit words, least significant byte first, of at most 1024 bits;
// the result is as long as the modulus. Nothing is allocated, and a modulus of zero makes a call fail.
#pragma once

#include "core/masked_secret.h"

// For any base.
bool bignum_modexp(MutableBytes result, Bytes base, Bytes exponent, Bytes modulus);
bool bignum_modexp_masked(MutableBytes result, Bytes base, const MaskedSecret& exponent, Bytes modulus);

// base1^exponent1 * base2^exponent2, in the time of little more than one exponentiation. Its time depends on
// the exponents: it is for public numbers. A power table of base1 spares it the making of base1's powers.
bool bignum_modexp2(MutableBytes result, Bytes base1, Bytes exponent1, Bytes base2, Bytes exponent2,
                    Bytes modulus);
bool bignum_modexp2_table(MutableBytes result, Bytes base1, Bytes table1, Bytes exponent1, Bytes base2,
                          Bytes exponent2, Bytes modulus);

// A power table spares a fixed base all squarings: it has four powers for each bit of a 256-bit exponent.
constexpr size_t POWER_TABLE_POSITIONS = 256;
constexpr size_t POWER_TABLE_ENTRIES = 4;
// Then the base's odd powers up to 2^8 - 1, for windows of eight bits in a chain of squarings that the base
// shares with another.
constexpr size_t POWER_TABLE_WINDOW_BITS = 8;
constexpr size_t POWER_TABLE_ODD_POWERS = size_t{1} << (POWER_TABLE_WINDOW_BITS - 1);

constexpr size_t bignum_power_table_size(size_t modulus_size) {
  return (POWER_TABLE_POSITIONS * POWER_TABLE_ENTRIES + POWER_TABLE_ODD_POWERS) * modulus_size;
}

// Fills a table of that size, unless it is this base's already.
bool bignum_power_table(Bytes base, MutableBytes table, Bytes modulus);

// With an empty table these are the two above.
bool bignum_modexp_table(MutableBytes result, Bytes base, Bytes table, Bytes exponent, Bytes modulus);
bool bignum_modexp_table_masked(MutableBytes result, Bytes base, Bytes table, const MaskedSecret& exponent,
                                Bytes modulus);

// The inverse of x modulo a prime of 256 bits. Its time depends on x: it is for public numbers. Fails where
// x is a multiple of q, or q is even or of another size.
bool bignum_inverse_mod_q(MutableBytes inverse, Bytes x, Bytes q);
