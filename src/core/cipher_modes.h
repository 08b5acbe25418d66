// GOST 28147-89 in ECB, counter and CFB mode: in place, under the context's key in use.
#pragma once

#include "core/cipher_context.h"

// ECB. A length that is not whole blocks fails with NTE_BAD_LEN.
bool cctx_ecb_encrypt(MutableBytes data, const CipherContext& context, const SecureBuffer& sbox);
bool cctx_ecb_decrypt(MutableBytes data, const CipherContext& context, const SecureBuffer& sbox);

// ECB between a value share and ciphertext; the plaintext, value - mask, never reaches memory. The mask is
// as long as the data, or empty for zeros.
bool cctx_ecb_encrypt_masked(MutableBytes data, Bytes mask, const CipherContext& context,
                             const SecureBuffer& sbox, KeyCheck check = KeyCheck::SKIP);
bool cctx_ecb_decrypt_masked(MutableBytes data, Bytes mask, const CipherContext& context,
                             const SecureBuffer& sbox, KeyCheck check = KeyCheck::SKIP);

// The streaming modes, without key meshing. A message may be split between calls anywhere.
void cctx_gamma(MutableBytes data, CipherContext& context, const SecureBuffer& sbox);
void cctx_cfb_encrypt(MutableBytes data, CipherContext& context, const SecureBuffer& sbox);
void cctx_cfb_decrypt(MutableBytes data, CipherContext& context, const SecureBuffer& sbox);

// CFB encryption under a clear key, through a context of its own. An empty IV is zeros.
bool cctx_cfb_oneshot(RandomGenerator* generator, MutableBytes data, Bytes key, Bytes iv,
                      const SecureBuffer& sbox);
