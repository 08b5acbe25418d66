#include "kernel/key_parameters.h"

#include <climits>

#include "kernel/arguments.h"
#include "kernel/kernel.h"
#include "kernel/key_pair.h"
#include "kernel/master_key.h"
#include "kernel/session_key.h"

namespace {

// What a GOST 28147-89 data key reports as its block length. It is a fixed answer, not the cipher's block.
constexpr DWORD CIPHER_KEY_BLOCK_BITS = 0x2000;

DWORD block_bits(const KeyObject& key) {
  if (key.algorithm == ALGID_GOST_CIPHER) return CIPHER_KEY_BLOCK_BITS;
  return std::holds_alternative<SessionKey>(key.part) ? GOST_BLOCK_SIZE * CHAR_BIT : 0;
}

DWORD reported_permissions(const KeyObject& key) {
  const auto* pair = std::get_if<KeyPair>(&key.part);
  return pair && pair->values_pending ? key.permissions | PERMISSION_PREGEN : key.permissions;
}

size_t key_size(const KeyObject& key) {
  if (const auto* pair = std::get_if<KeyPair>(&key.part)) return keypair_size(*pair);
  if (const auto* master = std::get_if<MasterKey>(&key.part)) return master->secret->size();
  return GOST_KEY_SIZE;
}

bool answer_in_bits(SizeQuery value, size_t bytes) {
  return size_query_word(value, static_cast<DWORD>(bytes * CHAR_BIT));
}

// A cipher key stands for the exchange pair, because the stored session key is one.
bool require_certifiable(const KeyObject& key) {
  return require(key.algorithm == ALGID_GOST_SIGNATURE || key.algorithm == ALGID_GOST_EXCHANGE ||
                     key.algorithm == ALGID_GOST_CIPHER,
                 NTE_BAD_KEY);
}

bool get_certificate(const ProviderContext& context, const KeyObject& key, SizeQuery value) {
  return require_certifiable(key) &&
         car_state_get_certificate(context.container.get(), value, key.algorithm == ALGID_GOST_SIGNATURE);
}

bool set_certificate(ProviderContext& context, const KeyObject& key, const BYTE* data) {
  Bytes certificate;
  return require_certifiable(key) && argument_blob(data, LONGEST_CERTIFICATE, certificate) &&
         kernel_has_room(*context.account) &&
         car_state_set_certificate(context.container.get(), certificate,
                                   key.algorithm == ALGID_GOST_SIGNATURE);
}

bool add_permissions(KeyObject& key, const BYTE* data) {
  DWORD added = 0;
  if (!argument_read(data, added)) return false;
  const auto* session = std::get_if<SessionKey>(&key.part);
  if (session && session->export_barred && (added & CRYPT_EXPORT)) return fail(NTE_PERM);
  key.permissions |= added;
  return true;
}

}  // namespace

bool keyparam_get(ProviderContext& context, const KeyObject& key, DWORD parameter, SizeQuery value) {
  if (!value.length) return fail(ERROR_INVALID_PARAMETER);
  if (!(key.permissions & CRYPT_READ)) return fail(NTE_PERM);
  switch (parameter) {
    case KP_PERMISSIONS: return size_query_word(value, reported_permissions(key));
    case KP_ALGID: return size_query_word(value, key.algorithm);
    case KP_BLOCKLEN: return size_query_word(value, block_bits(key));
    case KP_KEYLEN: return answer_in_bits(value, key_size(key));
    case KP_CERTIFICATE: return get_certificate(context, key, value);
    default: break;
  }
  if (const auto* session = std::get_if<SessionKey>(&key.part)) {
    return sesskey_get_param(*session, parameter, value);
  }
  return require(std::holds_alternative<KeyPair>(key.part), NTE_BAD_TYPE) &&
         keypair_get_param(context, key, parameter, value);
}

bool keyparam_set(ProviderContext& context, KeyObject& key, DWORD parameter, const BYTE* data) {
  if (!(key.permissions & CRYPT_WRITE)) return fail(NTE_PERM);
  if (parameter == KP_PERMISSIONS) return add_permissions(key, data);
  if (parameter == KP_CERTIFICATE) return set_certificate(context, key, data);
  if (std::holds_alternative<SessionKey>(key.part)) return sesskey_set_param(key, parameter, data);
  if (std::holds_alternative<KeyPair>(key.part)) return keypair_set_param(context, key, parameter, data);
  return masterkey_set_param(context, std::get<MasterKey>(key.part), parameter, data);
}
