// The GOST 28147-89 state of one key. Whoever owns a context serialises its use.
#pragma once

#include <array>

#include "core/masked_secret.h"
#include "support/provider.h"

// Two little-endian words, N1 and N2.
using CipherBlock = std::array<uint8_t, GOST_BLOCK_SIZE>;

struct CipherContext {
  CipherBlock iv;
  CipherBlock counter;     // the caller loads it with the encrypted IV before counter mode starts
  CipherBlock feedback;    // CFB's feedback, the rest of counter mode's keystream block, or the MAC register
  uint32_t byte_count;     // since the last reset; it places partial blocks and key meshing
  bool mac_fed;            // the count cannot tell: after 4 GiB it is zero again
  uint32_t engine_mark;    // the encryption engine's own
  OwnedSecret key_in_use;  // meshing and diversification change it and leave its checksums stale
  OwnedSecret key_as_set;
};

void cctx_destroy(CipherContext* context);
using OwnedCipherContext = Owned<CipherContext, cctx_destroy>;

// Over a key of GOST_KEY_SIZE bytes, with a random IV if the generator is seeded. A null key makes it fail
// with the last error unchanged, so cctx_create(generator, masked_create(generator, bytes)) is safe.
OwnedCipherContext cctx_create(RandomGenerator* generator, OwnedSecret key);
// Over a new random key. Fails unless the generator delivers.
OwnedCipherContext cctx_create_random(RandomGenerator& generator);
// Both keys under new masks; everything else starts as zeros.
OwnedCipherContext cctx_duplicate(RandomGenerator* generator, const CipherContext& source);

// Back to the key as set, empty registers and, if the generator is seeded, a new IV. The engine mark stays.
// If the generator fails, nothing changes.
bool cctx_reset(RandomGenerator* generator, CipherContext& context);

// Whether the checksums of the key as set and of the S-box hold.
bool cctx_verify(const CipherContext& context, const SecureBuffer& sbox);

// Whether an operation runs cctx_verify first; it then fails with NTE_FAIL and DETAIL_KEY_CHECK.
enum class KeyCheck { SKIP, VERIFY };
bool cctx_passes(KeyCheck check, const CipherContext& context, const SecureBuffer& sbox);
