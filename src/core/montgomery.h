// Products modulo a fixed number, without division.
//
// For an odd modulus of 256, 512 or 1024 bits a residue x is held as x * R, where R is 2 to that many bits.
// For any other modulus it is held as it is, and the same functions divide.
#pragma once

#include "core/limbs.h"

// -1 / m0 modulo the limb's range; zero for an even m0.
Limb bignum_mont_n0(Limb m0);

// How products are made. Both ways give the same results, in a time that does not depend on the values; the
// second, for processors with the BMI2 and ADX extensions, keeps two carry chains going at once.
enum class ProductCode { PORTABLE, TWO_CARRY_CHAINS };

// The best way that this processor has.
ProductCode bignum_product_code();

struct MontgomeryProducts;  // the product and the square for one size

struct Modulus {
  Bignum number;                                 // not zero
  Limb n0 = 0;                                   // zero where residues are held as they are
  const MontgomeryProducts* products = nullptr;  // null where they are held as they are
};

Modulus bignum_modulus(Bytes number, ProductCode code = bignum_product_code());

// x may have any length and value.
Bignum bignum_to_mont(Words x, const Modulus& modulus);
Bignum bignum_from_mont(const Bignum& x, const Modulus& modulus);

// All three are residues as bignum_to_mont gives them; `out` may be a factor.
void bignum_modmul(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus);
void bignum_modsqr(Bignum& out, const Bignum& a, const Modulus& modulus);
