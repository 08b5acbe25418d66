// Secrets held as two shares in two heaps. Word i of the secret is value[i] - mask[i] modulo 2^32.
//
// Masks come from a generator. One that is null or was never seeded gives none: a new secret then has a mask
// of zeros, and a copy keeps the mask of its source. Any other that fails makes the call fail.
#pragma once

#include "core/secure_buffer.h"

struct RandomGenerator;

// Only this many leading bytes get a random mask; no secret with a mask share is shorter.
constexpr size_t MASKED_PREFIX_SIZE = 32;

struct MaskedSecret {
  OwnedBuffer value;  // in HEAP_GENERAL
  OwnedBuffer mask;   // in HEAP_SECRET; none for a public value, which lies in clear in the value share

  size_t size() const { return value->length; }
  Bytes mask_bytes() const { return mask ? mask->bytes() : Bytes(); }
};

void masked_free(MaskedSecret* secret);
using OwnedSecret = Owned<MaskedSecret, masked_free>;

// The given bytes, which remain the caller's to wipe.
OwnedSecret masked_create(RandomGenerator* generator, Bytes secret);
// Zeros, for a caller that fills the shares itself and then calls masked_seal.
OwnedSecret masked_create_holder(RandomGenerator* generator, size_t size);
// A new random secret. Fails unless the generator delivers.
OwnedSecret masked_create_random(RandomGenerator& generator, size_t size);
// A public value: no mask share.
OwnedSecret masked_create_public(Bytes value);

// The same secret under a new mask.
OwnedSecret masked_clone(RandomGenerator* generator, const MaskedSecret& source);
// The same into a secret of the same size. If the generator fails, it has the source's mask.
void masked_assign(RandomGenerator* generator, MaskedSecret& destination, const MaskedSecret& source);
// Changes both shares and not the secret. If the generator gives no bytes, nothing changes.
bool masked_remask(RandomGenerator& generator, MaskedSecret& secret);

// Compute and check the checksums of the shares.
void masked_seal(MaskedSecret& secret);
bool masked_verify(const MaskedSecret& secret);

// Writes the secret in clear to the start of `clear`, which the caller wipes.
void masked_reveal(const MaskedSecret& secret, MutableBytes clear);
