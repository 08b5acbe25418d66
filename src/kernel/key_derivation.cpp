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

// The long block's secrets are longer than a key, so its keys are their hashes.
OwnedKey derive_from_key_block(ProviderContext& context, ALG_ID algorithm, const HashObject& hash,
                               DWORD flags) {
  const bool write_key = algorithm == ALGID_TLS_WRITE_KEY;
  if (!write_key && algorithm != ALGID_TLS_MAC_KEY) return fail(NTE_BAD_ALGID);
  const MaskedSecret& masked = *std::get<KeyBlockHash>(hash.state).block;
  const SecretBlock block(masked.size());
  if (!block) return nullptr;
  masked_reveal(masked, block.bytes());

  const bool server = (flags & CRYPT_SERVER) != 0;
  const KeyBlockSecret which = write_key ? (server ? SERVER_WRITE_KEY : CLIENT_WRITE_KEY)
                                         : (server ? SERVER_MAC_SECRET : CLIENT_MAC_SECRET);
  const size_t secret_size = key_block_secret_size(hash.algorithm);
  Bytes secret = block.bytes().subspan(which * secret_size, secret_size);
  Wiped<HashValue> digest;
  if (hash.algorithm == ALGID_KEY_BLOCK_208) {
    hash_digest(context_hash_set(context), secret, digest);
    secret = digest;
  }

  OwnedKey key = key_of(context, secret, flags);
  if (key && write_key) {
    const size_t iv_offset = KEY_BLOCK_SECRETS * secret_size + (server ? KEY_BLOCK_IV_SIZE : 0);
    copy_bytes(std::get<SessionKey>(key->part).cipher->iv,
               block.bytes().subspan(iv_offset, KEY_BLOCK_IV_SIZE));
  }
  return key;
}

}  // namespace

OwnedKey sesskey_derive(ProviderContext& context, ALG_ID algorithm, HashObject& hash, DWORD flags) {
  switch (hash.algorithm) {
    case ALGID_GOST_HASH: hash_finish(hash); return key_of(context, hash.value, flags);
    case ALGID_GOST_MAC: return derive_from_mac(context, hash, flags);
    case ALGID_KEY_BLOCK_144:
    case ALGID_KEY_BLOCK_208: return derive_from_key_block(context, algorithm, hash, flags);
    default: return fail(NTE_BAD_TYPE);
  }
}
