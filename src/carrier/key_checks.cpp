#include "carrier/key_checks.h"

#include "core/word_masks.h"
#include "support/compare.h"

bool car_crypto_prepare(const ContainerState& state, const ContainerKeys& keys, ContainerCrypto& crypto) {
  crypto = {.generator = state.generator,
            .cipher_set = param_lookup(PARAM_KIND_CIPHER, keys.cipher_set.get()),
            .hash_set = param_lookup(PARAM_KIND_HASH, keys.hash_set.get()),
            .password = state.password ? text_bytes(state.password.get()) : Bytes()};
  if (!crypto.cipher_set || crypto.cipher_set->kind != PARAM_KIND_CIPHER) return fail(NTE_BAD_KEY_STATE);
  if (!crypto.hash_set || crypto.hash_set->kind != PARAM_KIND_HASH) return fail(NTE_BAD_KEY_STATE);
  return true;
}

OwnedCipherContext car_cipher_create(RandomGenerator* generator, const MaskedSecret& key) {
  OwnedCipherContext cipher = cctx_create(generator, masked_clone(generator, key));
  if (cipher) cipher->iv = {};
  return cipher;
}

CipherMac car_mac(CipherContext& cipher, const ParamSet& cipher_set, Bytes data) {
  CipherMac mac{};
  cctx_mac_update(data, cipher, param_sbox(cipher_set));
  cctx_mac_final(mac, cipher, param_sbox(cipher_set));
  cipher.feedback = {};
  cipher.byte_count = 0;
  return mac;
}

CipherMac car_key_mac(const CipherContext& cipher, const ParamSet& cipher_set, const MaskedSecret& key) {
  CipherMac mac{};
  cctx_mac_masked(mac, key.value->bytes(), key.mask_bytes(), cipher, param_sbox(cipher_set));
  return mac;
}

bool car_mac_matches(const ASN1_OCTET_STRING* stored, const CipherMac& mac) {
  const Bytes value = asn_bytes(stored);
  return value.size() >= mac.size() && cmpmem_equal(value.first(mac.size()), mac);
}

bool car_same_key(const MaskedSecret& a, const MaskedSecret& b) {
  Wiped<std::array<uint8_t, GOST_KEY_SIZE>> values;
  Wiped<std::array<uint8_t, GOST_KEY_SIZE>> masks;
  bignum_words_sub(a.value->bytes(), b.value->bytes(), values);
  bignum_words_sub(a.mask_bytes(), b.mask_bytes(), masks);
  return cmpmem_equal(values, masks);
}
