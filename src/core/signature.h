// GOST R 34.10-94: signatures, public values, and the tests that its numbers must pass.
// All numbers are least significant byte first.
#pragma once

#include "core/hash.h"
#include "core/masked_secret.h"

// The numbers of a signature or exchange parameter set.
struct GostDomain {
  Bytes p;                          // 64 or 128 bytes
  Bytes q;                          // 32 bytes
  Bytes a;                          // as long as p
  const SecureBuffer* power_table;  // of a modulo p, or null
};

// r, then s.
using GostSignature = std::array<uint8_t, GOST_SIGNATURE_SIZE>;

// Signs with the 32-byte number k, and sets no error code. It fails if the generator does, or if this k
// makes r or s zero; the caller then draws another. A hash value of zero modulo q counts as one.
bool bignum_gost94_sign(RandomGenerator& generator, GostSignature& signature, const HashValue& hash, Bytes k,
                        const MaskedSecret& x, const GostDomain& domain);

enum class SignatureCheck {
  VALID = 0,
  MISMATCH = 1,  // r or s is out of range, or the equation does not hold
  FAILED_MOD_P = 2,
  FAILED_MOD_Q = 3,
};

SignatureCheck bignum_gost94_verify(const GostSignature& signature, const HashValue& hash, Bytes y,
                                    const GostDomain& domain);

// y = a^x mod p, without a mask share. A damaged power table fails with NTE_FAIL.
OwnedSecret masked_public_value(const MaskedSecret& x, const GostDomain& domain);

// Whether x mod q is not zero.
bool bignum_gost94_private_valid(const MaskedSecret& x, const GostDomain& domain);
// Whether 0 < k < q.
bool bignum_gost94_k_valid(Bytes k, const GostDomain& domain);
// Whether 1 < y < p and y^q = 1 mod p: y lies in the group that a generates.
bool bignum_gost94_public_valid(Bytes y, const GostDomain& domain);
