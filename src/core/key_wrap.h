// Wrapped secrets: n bytes of ECB ciphertext, then the MAC of the secret with the register started from the
// wrapping key's IV. All of these overwrite that key's feedback register.
#pragma once

#include "core/cipher_context.h"

enum WrapMode : unsigned {
  WRAP_ENCRYPT = 1,
  WRAP_MAC_ONLY = 2,  // the value share as it is, and the MAC: for public values
  WRAP_COPY = 3,      // plain buffers only: neither encryption nor a MAC
};

// `wrapped` has room for the secret and a MAC.
bool masked_wrap(const MaskedSecret& secret, MutableBytes wrapped, CipherContext& kek,
                 const SecureBuffer& sbox, WrapMode mode = WRAP_ENCRYPT);
// Takes exactly the ciphertext and its MAC. Every failure is NTE_BAD_DATA.
OwnedSecret masked_unwrap(RandomGenerator* generator, Bytes wrapped, CipherContext& kek,
                          const SecureBuffer& sbox);

// The same for a buffer without a mask. The unwrapped one is in HEAP_SECRET.
bool secbuf_wrap(const SecureBuffer& buffer, MutableBytes wrapped, CipherContext& kek,
                 const SecureBuffer& sbox, WrapMode mode);
OwnedBuffer secbuf_unwrap(Bytes wrapped, CipherContext& kek, const SecureBuffer& sbox, WrapMode mode);
