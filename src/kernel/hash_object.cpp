#include "kernel/hash_object.h"

#include "core/cipher_mac.h"
#include "kernel/master_key.h"
#include "kernel/prf.h"
#include "kernel/session_key.h"

namespace {

OwnedHash create_foreign(ALG_ID algorithm) {
  ForeignDigest digest{};
  if (!digest_init(digest, algorithm)) return fail(NTE_NO_MEMORY);  // the code for an unknown hash algorithm
  return kernel_new_hash(algorithm, digest_size(digest), digest);
}

OwnedHash create_gost(const ProviderContext& context) {
  GostHash state;
  if (!hash_start_over(state, context_hash_set(context))) return nullptr;
  return kernel_new_hash(ALGID_GOST_HASH, GOST_HASH_SIZE, std::move(state));
}

OwnedHash create_mac(ProviderContext& context, const SessionKey& key) {
  MacHash state{};
  if (!sesskey_copy(context, key, state.key)) return nullptr;
  return kernel_new_hash(ALGID_GOST_MAC, GOST_MAC_SIZE, std::move(state));
}

OwnedHash create_mac(ProviderContext& context, const KeyObject* key) {
  if (!key || key->algorithm != ALGID_GOST_CIPHER) return fail(NTE_BAD_KEY);
  const auto& part = std::get<SessionKey>(key->part);
  if (part.mode != KEY_MODE_CFB) return fail(NTE_BAD_KEY);
  return create_mac(context, part);
}

OwnedHash create_prf(ProviderContext& context, const MasterKey* master) {
  if (!master) return fail(NTE_BAD_KEY);
  PrfHash state{.secret = prf_secret_from_master(context, *master)};
  return state.secret ? kernel_new_hash(CALG_TLS1PRF, GOST_HASH_SIZE, std::move(state)) : nullptr;
}

OwnedHash create_key_block(ProviderContext& context, ALG_ID algorithm, const MasterKey* master) {
  if (!master) return fail(NTE_BAD_TYPE);
  KeyBlockHash state{.block = masterkey_expand(context, *master, key_block_size(algorithm))};
  return state.block ? kernel_new_hash(algorithm, GOST_HASH_SIZE, std::move(state)) : nullptr;
}

OwnedHash duplicate_state(ProviderContext& context, const HashObject& hash) {
  if (const auto* digest = std::get_if<ForeignDigest>(&hash.state)) {
    return kernel_new_hash(hash.algorithm, hash.value_size, *digest);
  }
  if (const auto* gost = std::get_if<GostHash>(&hash.state)) {
    GostHash copy{param_acquire(*gost->set), hctx_duplicate(*gost->context)};
    if (!copy.set || !copy.context) return nullptr;
    return kernel_new_hash(hash.algorithm, hash.value_size, std::move(copy));
  }
  if (const auto* mac = std::get_if<MacHash>(&hash.state)) return create_mac(context, mac->key);
  return fail(NTE_NO_MEMORY);
}

// The IV plays no part in a MAC, so the reset needs no generator.
void finish_mac(SessionKey& key, HashValue& value) {
  CipherMac mac{};
  cctx_mac_final(mac, *key.cipher, param_sbox(*key.cipher_set));
  cctx_reset(nullptr, *key.cipher);
  copy_bytes(value, mac);
}

const MaskedSecret* hashable_secret(const KeyObject& key) {
  if (const auto* session = std::get_if<SessionKey>(&key.part)) return session->cipher->key_in_use.get();
  if (const auto* master = std::get_if<MasterKey>(&key.part)) return master->secret.get();
  return nullptr;
}

}  // namespace

OwnedHash hash_create(ProviderContext& context, ALG_ID algorithm, const KeyObject* key) {
  const MasterKey* master = key ? std::get_if<MasterKey>(&key->part) : nullptr;
  switch (algorithm) {
    case ALGID_GOST_HASH: return create_gost(context);
    case ALGID_GOST_MAC: return create_mac(context, key);
    case CALG_TLS1PRF: return create_prf(context, master);
    case ALGID_KEY_BLOCK_144:
    case ALGID_KEY_BLOCK_208: return create_key_block(context, algorithm, master);
    default: return create_foreign(algorithm);
  }
}

OwnedHash hash_duplicate(ProviderContext& context, const HashObject& hash) {
  OwnedHash copy = duplicate_state(context, hash);
  if (!copy) return nullptr;
  copy->started = hash.started;
  copy->finished = hash.finished;
  copy->value_size = hash.value_size;
  copy->value = hash.value;
  return copy;
}

bool hash_start_over(GostHash& state, const ParamSet& set) {
  GostHash fresh{param_acquire(set), hctx_create(&param_start_vector(set))};
  if (!fresh.set || !fresh.context) return fail(NTE_FAIL);
  state = std::move(fresh);
  return true;
}

bool hash_data(HashObject& hash, Bytes data) {
  if (hash.finished) return fail(NTE_BAD_HASH_STATE);
  if (auto* digest = std::get_if<ForeignDigest>(&hash.state)) {
    digest_update(*digest, data);
  } else if (auto* gost = std::get_if<GostHash>(&hash.state)) {
    hctx_update(data, *gost->context, param_sbox(*gost->set));
  } else if (auto* mac = std::get_if<MacHash>(&hash.state)) {
    const auto update = mac->key.key_meshing ? cctx_process_mac : cctx_mac_update;
    update(data, *mac->key.cipher, param_sbox(*mac->key.cipher_set));
  } else {
    return fail(NTE_BAD_KEY);
  }
  hash.started = true;
  return true;
}

bool hash_session_key(HashObject& hash, const KeyObject& key, DWORD flags) {
  const MaskedSecret* secret = hashable_secret(key);
  if (!secret) return fail(NTE_BAD_KEY);
  if (hash.finished) return fail(NTE_BAD_HASH_STATE);
  if (flags & ~(CRYPT_LITTLE_ENDIAN | HASH_KEY_INNER_PAD | HASH_KEY_OUTER_PAD)) return fail(NTE_BAD_FLAGS);

  const SecretBlock clear(secret->size());
  if (!clear) return false;
  masked_reveal(*secret, clear.bytes());
  if (flags & HASH_KEY_INNER_PAD) prf_apply_pad(clear.bytes(), HMAC_INNER_PAD);
  if (flags & HASH_KEY_OUTER_PAD) prf_apply_pad(clear.bytes(), HMAC_OUTER_PAD);
  return hash_data(hash, clear.bytes());
}

void hash_update_value(HashObject& hash) {
  if (hash.finished) return;
  if (const auto* digest = std::get_if<ForeignDigest>(&hash.state)) {
    digest_final(*digest, hash.value);
  } else if (const auto* gost = std::get_if<GostHash>(&hash.state)) {
    hctx_final(hash.value, *gost->context, param_sbox(*gost->set));
  } else if (auto* mac = std::get_if<MacHash>(&hash.state)) {
    finish_mac(mac->key, hash.value);
    hash.finished = true;
  }
}

void hash_finish(HashObject& hash) {
  hash_update_value(hash);
  hash.finished = true;
}

void hash_digest(const ParamSet& set, Bytes data, HashValue& digest) {
  hctx_digest(digest, data, sbox_table(param_sbox(set)), param_start_vector(set).bytes());
}
