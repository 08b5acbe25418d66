#include "kernel/key_pair.h"

#include <climits>

#include "core/exponentiation.h"
#include "core/key_wrap.h"
#include "kernel/arguments.h"
#include "kernel/hash_object.h"
#include "kernel/session_key.h"

namespace {

bool keypair_check_private(const MaskedSecret& x, const KeyPair& pair) {
  return bignum_gost94_private_valid(x, param_domain(*pair.key_set));
}

// The size of a pair is that of its set, so a caller who wants another must name a set for it first.
bool check_requested_size(DWORD flags, const KeyPair& pair) {
  const WORD bits = HIWORD(flags);
  if (bits == 0 || bits == keypair_size(pair) * CHAR_BIT) return true;
  return require((flags & CRYPT_PREGEN) && (bits == SHORT_KEY_BITS || bits == FULL_KEY_BITS), NTE_BAD_FLAGS);
}

// y, and its MAC under the context's default key.
bool get_public_value(ProviderContext& context, const KeyObject& key, SizeQuery value) {
  const KeyPair* pair = keypair_ready(key);
  if (!pair || !require(key.permissions & CRYPT_EXPORT, NTE_BAD_KEY_STATE)) return false;
  auto& mac_key = std::get<SessionKey>(context.default_key->part);
  return size_query_fill(value, keypair_size(*pair) + GOST_MAC_SIZE, [&](MutableBytes out) {
    const SecureBuffer& sbox = param_sbox(*mac_key.cipher_set);
    return require(masked_wrap(*pair->public_value, out, *mac_key.cipher, sbox, WRAP_MAC_ONLY), NTE_BAD_KEY);
  });
}

// The handle of an exchange pair goes on as one of the stored session key. Any other request is ignored.
bool become_stored_session_key(ProviderContext& context, KeyObject& key, const BYTE* data) {
  ALG_ID wanted = 0;
  if (!argument_read(data, wanted)) return false;
  if (key.algorithm != ALGID_GOST_EXCHANGE || wanted != ALGID_GOST_CIPHER) return true;
  if (!context.stored_session_key) return fail(NTE_NO_KEY);
  const OwnedKey copy = sesskey_duplicate(context, *context.stored_session_key);
  if (!copy) return false;
  key.algorithm = copy->algorithm;
  key.permissions = copy->permissions;
  key.part = std::move(copy->part);
  return true;
}

bool set_private_value(ProviderContext& context, KeyObject& key, const BYTE* data) {
  if (!data) return keypair_draw_private(context, key);
  Bytes clear;
  if (!argument_blob(data, GOST_KEY_SIZE, clear) || clear.size() != GOST_KEY_SIZE) return fail(NTE_FAIL);
  OwnedSecret x = masked_create(context.generator.get(), clear);
  return x && keypair_set_private(key, std::move(x));
}

}  // namespace

OwnedKey keypair_create(ALG_ID algorithm, DWORD permissions, DWORD flags, const ParamSet& key_set,
                        const ParamSet& hash_set) {
  KeyPair pair{.made_exportable = (flags & CRYPT_EXPORTABLE) != 0,
               .values_pending = true,
               .key_set = param_acquire(key_set),
               .hash_set = param_acquire(hash_set)};
  if (!pair.key_set || !pair.hash_set) return fail(NTE_FAIL);
  return kernel_new_key(algorithm, permissions_with_export(permissions, flags), std::move(pair));
}

OwnedKey keypair_create_ephemeral(ProviderContext& context, DWORD flags) {
  if (!context_reseed(context, false)) return nullptr;
  OwnedKey key = keypair_create(ALGID_EPHEMERAL_EXCHANGE, KEY_PAIR_PERMISSIONS, flags,
                                context_exchange_set(context), context_hash_set(context));
  if (!key || !check_requested_size(flags, std::get<KeyPair>(key->part))) return nullptr;
  return (flags & CRYPT_PREGEN) || keypair_draw_private(context, *key) ? std::move(key) : nullptr;
}

OwnedKey keypair_duplicate(ProviderContext& context, const KeyObject& key) {
  const auto& source = std::get<KeyPair>(key.part);
  KeyPair copy{.blob_version = source.blob_version,
               .made_exportable = source.made_exportable,
               .key_set = param_acquire(*source.key_set),
               .hash_set = param_acquire(*source.hash_set),
               .public_value = masked_clone(context.generator.get(), *source.public_value),
               .private_value = masked_clone(context.generator.get(), *source.private_value)};
  if (!copy.key_set || !copy.hash_set || !copy.public_value || !copy.private_value) return nullptr;
  return kernel_new_key(key.algorithm, key.permissions, std::move(copy));
}

bool keypair_set_private(KeyObject& key, OwnedSecret x) {
  auto& pair = std::get<KeyPair>(key.part);
  if (!keypair_check_private(*x, pair)) return fail(NTE_FAIL);
  OwnedSecret y = masked_public_value(*x, param_domain(*pair.key_set));
  if (!y) return false;
  pair.private_value = std::move(x);
  pair.public_value = std::move(y);
  pair.values_pending = false;
  return true;
}

bool keypair_draw_private(ProviderContext& context, KeyObject& key) {
  for (int draw = 0; draw < MAX_NUMBER_DRAWS; ++draw) {
    OwnedSecret x = masked_create_random(*context.generator, GOST_KEY_SIZE);
    if (!x) return false;
    if (keypair_check_private(*x, std::get<KeyPair>(key.part))) return keypair_set_private(key, std::move(x));
  }
  return fail(NTE_FAIL);
}

const KeyPair* keypair_ready(const KeyObject& key) {
  const auto* pair = std::get_if<KeyPair>(&key.part);
  if (!pair) return fail(NTE_BAD_KEY);
  if (pair->values_pending) return fail(NTE_BAD_KEY_STATE);
  return pair;
}

OwnedKey keypair_agree(ProviderContext& context, const KeyObject& own, const KeyPair& peer) {
  const KeyPair* pair = keypair_ready(own);
  if (!pair || !pair->private_value || !masked_verify(*pair->private_value)) return fail(NTE_FAIL);
  if (!same_set(*pair->key_set, *peer.key_set) || !same_set(*pair->hash_set, *peer.hash_set)) {
    return fail(NTE_FAIL);
  }

  // A y of small order would make the agreed key give away x modulo that order.
  const GostDomain domain = param_domain(*pair->key_set);
  const Bytes y = peer.public_value->value->bytes();
  if (!bignum_gost94_public_valid(y, domain)) return fail(NTE_FAIL);

  const SecretBlock shared(domain.p.size());
  if (!shared || !bignum_modexp_masked(shared.bytes(), y, *pair->private_value, domain.p)) {
    return fail(NTE_FAIL);
  }
  Wiped<HashValue> digest;
  hash_digest(*pair->hash_set, shared.bytes(), digest);
  OwnedKey key =
      sesskey_create(context, masked_create(context.generator.get(), digest), SESSION_KEY_PERMISSIONS);
  if (key) key->algorithm = ALGID_AGREED_KEY;
  return key;
}

bool keypair_get_param(ProviderContext& context, const KeyObject& key, DWORD parameter, SizeQuery value) {
  const auto& pair = std::get<KeyPair>(key.part);
  switch (parameter) {
    case KP_Y: return get_public_value(context, key, value);
    case KP_HASH_PARAM_SET: return size_query_text(value, pair.hash_set->oid);
    case KP_SIGN_PARAM_SET:
    case KP_KEY_PARAM_SET: return size_query_text(value, pair.key_set->oid);
    default: return fail(NTE_BAD_TYPE);
  }
}

bool keypair_set_param(ProviderContext& context, KeyObject& key, DWORD parameter, const BYTE* data) {
  if (key.algorithm == ALGID_GOST_SIGNATURE) return fail(NTE_BAD_TYPE);
  auto& pair = std::get<KeyPair>(key.part);
  const auto still_open = [&] { return require(pair.values_pending, NTE_PERM); };
  switch (parameter) {
    case KP_ALGID: return become_stored_session_key(context, key, data);
    case KP_X: return still_open() && set_private_value(context, key, data);
    case KP_HASH_PARAM_SET:
      return still_open() && replace_set(pair.hash_set, argument_set(data, PARAM_KIND_HASH));
    case KP_KEY_PARAM_SET: return still_open() && replace_set(pair.key_set, argument_key_set(data));
    default: return fail(NTE_BAD_TYPE);
  }
}
