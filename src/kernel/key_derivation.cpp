#include "kernel/key_derivation.h"

#include "kernel/hash_object.h"
#include "kernel/session_key.h"

namespace {

OwnedKey key_of(ProviderContext& context, Bytes secret, DWORD flags) {
  return sesskey_create(context, masked_create(context.generator.get(), secret),
                        permissions_with_export(SESSION_KEY_PERMISSIONS, flags));
}

OwnedKey derive_from_mac(ProviderContext& context, HashObject& hash, DWORD flags) {
  hash_finish(hash);
  const ParamSet& cipher_set = *std::get<MacHash>(hash.state).key.cipher_set;
  Wiped<HashValue> digest;
  hctx_digest(digest, Bytes(hash.value).first(GOST_MAC_SIZE), sbox_table(param_sbox(cipher_set)));
  return key_of(context, digest, flags);
}

// A key block holds two MAC secrets, two write keys and two IVs; of each pair the client's comes first.
OwnedKey derive_from_key_block(ProviderContext& context, ALG_ID algorithm, const MaskedSecret& masked,
                               DWORD flags) {
  const bool write_key = algorithm == ALGID_TLS_WRITE_KEY;
  if (!write_key && algorithm != ALGID_TLS_MAC_KEY) return fail(NTE_BAD_ALGID);
  const SecretBlock block(masked.size());
  if (!block) return nullptr;
  masked_reveal(masked, block.bytes());

  const size_t side = flags & CRYPT_SERVER ? 1 : 0;
  const Bytes ivs = block.bytes().last(2 * GOST_BLOCK_SIZE);
  const size_t secret_size = (block.size() - ivs.size()) / 4;
  Bytes secret = block.bytes().subspan((write_key ? 2 + side : side) * secret_size, secret_size);
  Wiped<HashValue> digest;
  if (secret_size != GOST_KEY_SIZE) {
    hash_digest(context_hash_set(context), secret, digest);
    secret = digest;
  }

  OwnedKey key = key_of(context, secret, flags);
  if (key && write_key) {
    copy_bytes(std::get<SessionKey>(key->part).cipher->iv,
               ivs.subspan(side * GOST_BLOCK_SIZE, GOST_BLOCK_SIZE));
  }
  return key;
}

}  // namespace

OwnedKey sesskey_derive(ProviderContext& context, ALG_ID algorithm, HashObject& hash, DWORD flags) {
  switch (hash.algorithm) {
    case ALGID_GOST_HASH: hash_finish(hash); return key_of(context, hash.value, flags);
    case ALGID_GOST_MAC: return derive_from_mac(context, hash, flags);
    case ALGID_KEY_BLOCK_144:
    case ALGID_KEY_BLOCK_208:
      return derive_from_key_block(context, algorithm, *std::get<KeyBlockHash>(hash.state).block, flags);
    default: return fail(NTE_BAD_TYPE);
  }
}
