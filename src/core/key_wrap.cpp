#include "core/key_wrap.h"

#include "core/cipher_mac.h"
#include "core/cipher_modes.h"
#include "support/compare.h"

namespace {

bool compute_mac(CipherMac& mac, Bytes value, Bytes mask, CipherContext& kek, const SecureBuffer& sbox) {
  kek.feedback = kek.iv;
  return cctx_mac_masked(mac, value, mask, kek, sbox);
}

bool wrap_shares(Bytes value, Bytes mask, MutableBytes wrapped, CipherContext& kek, const SecureBuffer& sbox,
                 WrapMode mode) {
  if (mode == WRAP_ENCRYPT && value.size() % GOST_BLOCK_SIZE != 0) return fail(NTE_BAD_LEN);
  copy_bytes(wrapped, value);
  if (mode == WRAP_COPY) return true;

  CipherMac mac;
  if (!compute_mac(mac, value, mask, kek, sbox)) return false;
  copy_bytes(wrapped.subspan(value.size()), mac);
  return mode != WRAP_ENCRYPT || cctx_ecb_encrypt_masked(wrapped.first(value.size()), mask, kek, sbox);
}

// Fills the value share, which is as long as the wrapped form without its MAC.
bool unwrap_shares(MutableBytes value, Bytes mask, Bytes wrapped, CipherContext& kek,
                   const SecureBuffer& sbox, WrapMode mode) {
  copy_bytes(value, wrapped.first(value.size()));
  if (mode == WRAP_ENCRYPT && !cctx_ecb_decrypt_masked(value, mask, kek, sbox)) return false;
  CipherMac mac;
  return compute_mac(mac, value, mask, kek, sbox) && cmpmem_equal(mac, wrapped.subspan(value.size()));
}

}  // namespace

bool masked_wrap(const MaskedSecret& secret, MutableBytes wrapped, CipherContext& kek,
                 const SecureBuffer& sbox, WrapMode mode) {
  return wrap_shares(secret.value->bytes(), secret.mask_bytes(), wrapped, kek, sbox, mode);
}

OwnedSecret masked_unwrap(RandomGenerator* generator, Bytes wrapped, CipherContext& kek,
                          const SecureBuffer& sbox) {
  if (wrapped.size() < GOST_MAC_SIZE) return fail(NTE_BAD_DATA);
  OwnedSecret secret = masked_create_holder(generator, wrapped.size() - GOST_MAC_SIZE);
  if (!secret ||
      !unwrap_shares(secret->value->bytes(), secret->mask_bytes(), wrapped, kek, sbox, WRAP_ENCRYPT)) {
    return fail(NTE_BAD_DATA);
  }
  masked_seal(*secret);
  return secret;
}

bool secbuf_wrap(const SecureBuffer& buffer, MutableBytes wrapped, CipherContext& kek,
                 const SecureBuffer& sbox, WrapMode mode) {
  return wrap_shares(buffer.bytes(), {}, wrapped, kek, sbox, mode);
}

OwnedBuffer secbuf_unwrap(Bytes wrapped, CipherContext& kek, const SecureBuffer& sbox, WrapMode mode) {
  if (mode == WRAP_COPY) return secbuf_copy(wrapped, HEAP_SECRET);
  if (wrapped.size() < GOST_MAC_SIZE) return fail(NTE_BAD_DATA);
  OwnedBuffer buffer = secbuf_create(wrapped.size() - GOST_MAC_SIZE, HEAP_SECRET);
  if (!buffer || !unwrap_shares(buffer->bytes(), {}, wrapped, kek, sbox, mode)) return fail(NTE_BAD_DATA);
  secbuf_seal(*buffer);
  return buffer;
}
