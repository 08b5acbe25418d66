#include "kernel/key_blobs.h"

#include <climits>

#include "core/error_detail.h"
#include "core/key_wrap.h"
#include "kernel/arguments.h"
#include "kernel/key_pair.h"
#include "kernel/wrapped_keys.h"
#include "paramset/keyasn.h"
#include "support/byte_stream.h"

namespace {

// Behind the parameters of a private blob: random bytes that an import ignores, then x with its MAC.
constexpr size_t PRIVATE_BLOB_FILLER_SIZE = 8;
constexpr size_t WRAPPED_PRIVATE_SIZE = GOST_KEY_SIZE + GOST_MAC_SIZE;

constexpr DWORD PRIVATE_IMPORT_PERMISSIONS = KEY_PAIR_PERMISSIONS | PERMISSION_IMPORTED;
constexpr DWORD PUBLIC_IMPORT_PERMISSIONS = PRIVATE_IMPORT_PERMISSIONS & ~PERMISSION_AS_GIVEN;

bool is_default_key(const ProviderContext& context, const KeyObject& key) {
  return &key == context.default_key.get();
}

bool may_export_secret(const ProviderContext& context, const KeyObject& key, const KeyObject& kek) {
  return require((key.permissions & CRYPT_EXPORT) && (kek.permissions & CRYPT_EXPORT_KEY) &&
                     !is_default_key(context, kek),
                 NTE_BAD_KEY_STATE);
}

// The session key that wraps in a blob of the type. A simple blob needs one that has been made or switched to
// wrap; a private key goes under any session key, even one in the middle of a message.
SessionKey* wrapping_part(KeyObject& kek, DWORD blob_type) {
  auto* part = std::get_if<SessionKey>(&kek.part);
  const bool wraps = kek.algorithm == ALGID_WRAP_DIVERSIFIED || kek.algorithm == ALGID_WRAP_PLAIN ||
                     kek.algorithm == ALGID_AGREED_KEY;
  if (!part || (blob_type == SIMPLEBLOB && !wraps)) return fail(NTE_BAD_KEY);
  return part;
}

bool export_simple(ProviderContext& context, const KeyObject& key, KeyObject& kek, SizeQuery blob) {
  const auto* master = std::get_if<MasterKey>(&key.part);
  if (!master && key.algorithm != ALGID_GOST_CIPHER) return fail(NTE_BAD_KEY);
  SessionKey* wrapper = may_export_secret(context, key, kek) ? wrapping_part(kek, SIMPLEBLOB) : nullptr;
  if (!wrapper) return false;
  if (!master) return sesskey_export(context, std::get<SessionKey>(key.part), *wrapper, blob);
  return require(kek.algorithm == ALGID_WRAP_PLAIN, NTE_BAD_KEY) &&
         masterkey_export(context, *master, *wrapper, blob);
}

// Writes header and parameters, and has `bool write_key(MutableBytes)` fill the `key_size` bytes behind them.
template <class WriteKey>
bool keypair_export(const KeyPair& pair, DWORD blob_type, ALG_ID algorithm, size_t key_size, SizeQuery blob,
                    WriteKey write_key) {
  const GostKeyBlobHeader header{.header = {.bType = static_cast<BYTE>(blob_type),
                                            .bVersion = pair.blob_version,
                                            .reserved = pair.made_exportable,
                                            .aiKeyAlg = algorithm},
                                 .magic = GOST_KEY_BLOB_MAGIC,
                                 .bit_length = static_cast<DWORD>(keypair_size(pair) * CHAR_BIT)};
  const auto write_front = [&](ByteWriter& out) {
    out.record(header);
    return keyasn_pubkey_params_put(out, *pair.key_set, *pair.hash_set);
  };
  ByteWriter measure;
  return write_front(measure) && size_query_fill(blob, measure.size() + key_size, [&](MutableBytes room) {
           ByteWriter out(room);
           return write_front(out) && write_key(out.reserve(key_size));
         });
}

// Every public blob names the signature algorithm, whatever the pair is for.
bool export_public(const KeyObject& key, const KeyObject& kek, DWORD blob_type, SizeQuery blob) {
  const KeyPair* pair = keypair_ready(key);
  if (!pair || !require(kek.permissions & CRYPT_EXPORT_KEY, NTE_BAD_KEY_STATE)) return false;
  const Bytes y = pair->public_value->value->bytes();
  return keypair_export(*pair, blob_type, ALGID_GOST_SIGNATURE, y.size(), blob, [&](MutableBytes out) {
    copy_bytes(out, y);
    return true;
  });
}

// Wrapping uses the register that a message of the key goes on from, so that is put back.
template <class Use>
auto with_register_kept(SessionKey& kek, Use use) {
  Wiped<CipherBlock> feedback;
  copy_bytes(feedback, kek.cipher->feedback);
  auto result = use(*kek.cipher, param_sbox(*kek.cipher_set));
  kek.cipher->feedback = feedback;
  return result;
}

// Only ephemeral pairs travel: the private keys of a container never leave it this way.
bool export_private(ProviderContext& context, const KeyObject& key, KeyObject& kek, SizeQuery blob) {
  const KeyPair* pair = keypair_ready(key);
  if (!pair || !may_export_secret(context, key, kek)) return false;
  if (key.algorithm != ALGID_EPHEMERAL_EXCHANGE || !pair->private_value) return fail(NTE_BAD_KEY_STATE);
  SessionKey* wrapper = wrapping_part(kek, PRIVATEKEYBLOB);
  if (!wrapper) return false;

  const auto write_key = [&](MutableBytes out) {
    return random_get_bytes(*context.generator, out.first(PRIVATE_BLOB_FILLER_SIZE)) &&
           with_register_kept(*wrapper, [&](CipherContext& cipher, const SecureBuffer& sbox) {
             return masked_wrap(*pair->private_value, out.last(WRAPPED_PRIVATE_SIZE), cipher, sbox);
           });
  };
  return keypair_export(*pair, PRIVATEKEYBLOB, key.algorithm, PRIVATE_BLOB_FILLER_SIZE + WRAPPED_PRIVATE_SIZE,
                        blob, write_key);
}

// The pair that header and parameters describe, still without its values.
OwnedKey read_front(ByteReader& in, DWORD permissions, DWORD flags) {
  GostKeyBlobHeader front;
  if (!in.record(front)) return fail(NTE_BAD_DATA);
  const ALG_ID algorithm = front.header.aiKeyAlg;
  if (algorithm != ALGID_GOST_SIGNATURE && algorithm != ALGID_GOST_EXCHANGE &&
      algorithm != ALGID_EPHEMERAL_EXCHANGE) {
    return fail(NTE_BAD_KEY);
  }
  ParamSetRef key_set;
  ParamSetRef hash_set;
  if (!keyasn_pubkey_params_get(in, key_set, hash_set)) return fail(NTE_BAD_DATA);
  OwnedKey key = keypair_create(algorithm, permissions, flags, *key_set, *hash_set);
  if (!key) return nullptr;
  auto& pair = std::get<KeyPair>(key->part);
  if (front.bit_length != keypair_size(pair) * CHAR_BIT) return fail(NTE_BAD_DATA);
  pair.blob_version = front.header.bVersion;
  return key;
}

OwnedKey import_public(Bytes blob, DWORD flags) {
  ByteReader in(blob);
  OwnedKey key = read_front(in, PUBLIC_IMPORT_PERMISSIONS, flags);
  if (!key) return nullptr;
  auto& pair = std::get<KeyPair>(key->part);
  Bytes y;
  if (!in.view(keypair_size(pair), y)) return fail(NTE_BAD_DATA);
  pair.public_value = masked_create_public(y);
  pair.values_pending = false;
  return pair.public_value ? std::move(key) : nullptr;
}

// A public key on its own serves to verify, whichever pair it was taken from.
OwnedKey import_verifying(Bytes blob, DWORD flags) {
  OwnedKey key = import_public(blob, flags);
  if (key) key->algorithm = ALGID_GOST_SIGNATURE;
  return key;
}

OwnedKey import_agreed(ProviderContext& context, Bytes blob, const KeyObject& own) {
  const OwnedKey peer = import_public(blob, 0);
  if (!peer) return nullptr;
  OwnedKey agreed = keypair_agree(context, own, std::get<KeyPair>(peer->part));
  if (!agreed) return fail(NTE_BAD_TYPE, DETAIL_PARAM_MISMATCH);
  return agreed;
}

OwnedKey import_private(ProviderContext& context, Bytes blob, KeyObject& kek, DWORD flags) {
  SessionKey* wrapper = wrapping_part(kek, PRIVATEKEYBLOB);
  if (!wrapper) return nullptr;
  ByteReader in(blob);
  OwnedKey key = read_front(in, PRIVATE_IMPORT_PERMISSIONS, flags);
  if (!key || !require(key->algorithm == ALGID_EPHEMERAL_EXCHANGE, NTE_PERM)) return nullptr;

  Bytes wrapped;
  if (!in.skip(PRIVATE_BLOB_FILLER_SIZE) || !in.view(WRAPPED_PRIVATE_SIZE, wrapped)) {
    return fail(NTE_BAD_DATA);
  }
  OwnedSecret x = with_register_kept(*wrapper, [&](CipherContext& cipher, const SecureBuffer& sbox) {
    return masked_unwrap(context.generator.get(), wrapped, cipher, sbox);
  });
  if (!x || !keypair_set_private(*key, std::move(x))) return fail(NTE_BAD_DATA);
  return key;
}

OwnedKey import_simple(ProviderContext& context, Bytes blob, ALG_ID algorithm, KeyObject& kek, DWORD flags) {
  SessionKey* wrapper = wrapping_part(kek, SIMPLEBLOB);
  if (!wrapper) return nullptr;
  if (algorithm == ALGID_GOST_CIPHER) return sesskey_import(context, blob, *wrapper, flags);
  if (algorithm == CALG_TLS1_MASTER) return masterkey_import(context, blob, *wrapper);
  return fail(NTE_BAD_KEY);
}

}  // namespace

bool keypair_export_dispatch(ProviderContext& context, const KeyObject& key, KeyObject& kek, DWORD blob_type,
                             SizeQuery blob) {
  switch (blob_type) {
    case SIMPLEBLOB: return export_simple(context, key, kek, blob);
    case PUBLICKEYBLOB:
    case PUBLICKEYBLOBEX: return export_public(key, kek, blob_type, blob);
    case PRIVATEKEYBLOB: return export_private(context, key, kek, blob);
    default: return fail(NTE_BAD_TYPE);
  }
}

OwnedKey keypair_import_dispatch(ProviderContext& context, Bytes blob, KeyObject& kek, DWORD flags) {
  BLOBHEADER header;
  if (!ByteReader(blob).record(header)) return fail(NTE_BAD_DATA);
  if (!(kek.permissions & CRYPT_IMPORT_KEY)) return fail(NTE_PERM);
  switch (header.bType) {
    case SIMPLEBLOB: return import_simple(context, blob, header.aiKeyAlg, kek, flags);
    case PUBLICKEYBLOB:
    case PUBLICKEYBLOBEX:
      return is_default_key(context, kek) ? import_verifying(blob, flags) : import_agreed(context, blob, kek);
    case PRIVATEKEYBLOB: return import_private(context, blob, kek, flags);
    default: return fail(NTE_BAD_TYPE);
  }
}
