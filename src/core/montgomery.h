// Products modulo a fixed number, without division.
//
// For an odd modulus of 256, 512 or 1024 bits a residue x is held as x * R, where R is 2 to that many bits.
// For any other modulus it is held as it is, and the same functions divide.
#pragma once

#include "core/bignum.h"

// The widest word that the processor multiplies. R, and so every result, is the same for either.
#ifdef __SIZEOF_INT128__
using Limb = uint64_t;
using DoubleLimb = unsigned __int128;
#else
using Limb = uint32_t;
using DoubleLimb = uint64_t;
#endif

// -1 / m0 modulo the limb's range; zero for an even m0.
Limb bignum_mont_n0(Limb m0);

struct Modulus {
  Bignum number;  // not zero
  Limb n0;        // zero where residues are held as they are
};

Modulus bignum_modulus(Bytes number);

// x may have any length and value.
Bignum bignum_to_mont(Words x, const Modulus& modulus);
Bignum bignum_from_mont(const Bignum& x, const Modulus& modulus);

// All three are residues as bignum_to_mont gives them; `out` may be a factor.
void bignum_modmul(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus);
void bignum_modsqr(Bignum& out, const Bignum& a, const Modulus& modulus);
