#include "carrier/key_copy.h"

#include <algorithm>

#include "carrier/key_checks.h"
#include "core/cipher_modes.h"
#include "core/hash.h"
#include "core/random.h"
#include "core/word_masks.h"

namespace {

constexpr size_t USUAL_SALT_SIZE = 16;
static_assert(GOST_KEY_SIZE + SHORTEST_SALT == RANDOM_STATE_SIZE);

// Puts the password's hash on the key or takes it off, with bignum_words_add or bignum_words_sub.
void apply_password(const ContainerCrypto& crypto, MaskedSecret& key,
                    void (*apply)(Bytes, Bytes, MutableBytes)) {
  Wiped<HashValue> digest;
  hctx_digest(digest, crypto.password, sbox_table(param_sbox(*crypto.hash_set)),
              param_start_vector(*crypto.hash_set).bytes());
  apply(key.value->bytes(), digest, key.value->bytes());
}

OwnedCipherContext mask_cipher(const ContainerCrypto& crypto, Bytes seed) {
  return cctx_create(crypto.generator, masked_create(crypto.generator, seed.first(GOST_KEY_SIZE)));
}

// The key's value share holds the encrypted key.
bool decrypt_key(const ContainerCrypto& crypto, KeyCopy& copy) {
  const ParamSet& set = *crypto.cipher_set;
  MaskedSecret& key = *copy.key;
  const OwnedCipherContext cipher = mask_cipher(crypto, copy.seed.bytes());
  if (!cipher || !cctx_ecb_decrypt_masked(key.value->bytes(), key.mask_bytes(), *cipher, param_sbox(set))) {
    return false;
  }
  apply_password(crypto, key, bignum_words_sub);
  masked_seal(key);

  const MasksKeyFile& masks = *copy.records.masks;
  if (!car_mac_matches(masks.mac, car_mac(*cipher, set, asn_bytes(masks.salt))) ||
      !car_mac_matches(copy.records.primary->mac, car_key_mac(*cipher, set, key))) {
    return fail(NTE_BAD_KEY_STATE);
  }
  return true;
}

// The mask followed by the salt. What the generator's state does not cover stays as in the old salt.
SecretBlock draw_seed(RandomGenerator& generator, Bytes old_salt) {
  const size_t salt_size = old_salt.size() > RANDOM_STATE_SIZE ? old_salt.size() : USUAL_SALT_SIZE;
  SecretBlock seed(GOST_KEY_SIZE + salt_size);
  Wiped<RandomState> state;
  if (!seed || !random_reseed(generator, nullptr) || !random_get_state(generator, state)) return {};
  copy_bytes(seed.bytes().subspan(GOST_KEY_SIZE), old_salt.first(std::min(salt_size, old_salt.size())));
  copy_bytes(seed.bytes(), state);
  return seed;
}

}  // namespace

bool car_pair_read(const Carrier& carrier, const ContainerCrypto& crypto, CopyFiles files, DWORD& offset,
                   KeyCopy& copy) {
  copy = {.key = masked_create_holder(crypto.generator, GOST_KEY_SIZE),
          .seed = SecretBlock(RANDOM_STATE_SIZE)};
  if (!copy.key || !copy.seed) return car_error_text_default(carrier.message);

  copy.records.primary = car_read_primary_file(carrier, files.primary, offset, copy.key->value->bytes());
  if (!copy.records.primary) return false;
  copy.records.masks = car_read_masks_file(carrier, files.masks, offset, copy.seed.bytes());
  if (!copy.records.masks) return false;
  copy_bytes(copy.seed.bytes().subspan(GOST_KEY_SIZE),
             asn_bytes(copy.records.masks->salt).first(SHORTEST_SALT));

  if (!decrypt_key(crypto, copy)) return car_error_text_default(carrier.message);
  return true;
}

bool car_pair_build(const ContainerCrypto& crypto, const MaskedSecret& key, CopyRecords& records,
                    EncodedCopy& copy) {
  if (!records.primary) records = {asn_new<PrimaryKeyFile>(), asn_new<MasksKeyFile>()};
  if (!records.primary || !records.masks) return fail(NTE_NO_MEMORY);
  const OwnedSecret holder = masked_clone(crypto.generator, key);
  const SecretBlock seed = draw_seed(*crypto.generator, asn_bytes(records.masks->salt));
  const OwnedCipherContext cipher = holder && seed ? mask_cipher(crypto, seed.bytes()) : nullptr;
  if (!cipher) return false;

  const ParamSet& set = *crypto.cipher_set;
  const Bytes salt = seed.bytes().subspan(GOST_KEY_SIZE);
  if (!asn_bytes_set(records.primary->mac, car_key_mac(*cipher, set, *holder)) ||
      !asn_bytes_set(records.masks->salt, salt) ||
      !asn_bytes_set(records.masks->mac, car_mac(*cipher, set, salt))) {
    return fail(NTE_NO_MEMORY);
  }

  apply_password(crypto, *holder, bignum_words_add);
  if (!cctx_ecb_encrypt_masked(holder->value->bytes(), holder->mask_bytes(), *cipher, param_sbox(set))) {
    return false;
  }
  copy = {car_encode_primary_file(*records.primary, holder->value->bytes()),
          car_encode_masks_file(*records.masks, seed.bytes().first(GOST_KEY_SIZE))};
  if (!copy.primary || !copy.masks) return fail(NTE_NO_MEMORY);
  return true;
}

bool car_pair_write(const Carrier& carrier, CopyFiles files, DWORD offset, const EncodedCopy& copy) {
  const DWORD masks_offset = offset + static_cast<DWORD>(copy.primary.size());
  return car_write_primary_file(carrier, files.primary, offset, copy.primary.bytes()) &&
         car_write_masks_file(carrier, files.masks, masks_offset, copy.masks.bytes());
}
