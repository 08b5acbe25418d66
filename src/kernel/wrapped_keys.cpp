#include "kernel/wrapped_keys.h"

#include "core/key_wrap.h"
#include "kernel/arguments.h"
#include "kernel/master_key.h"
#include "kernel/session_key.h"
#include "paramset/keyasn.h"
#include "support/byte_stream.h"

namespace {

constexpr DWORD IMPORTED_KEY_PERMISSIONS = SESSION_KEY_PERMISSIONS | PERMISSION_IMPORTED;

// The encrypted key and its MAC, which end the record.
MutableBytes wrapped_field(WrappedKeyBlob& blob) {
  return mutable_bytes_of(blob).subspan(offsetof(WrappedKeyBlob, encrypted_key));
}

// For a session key it is the set of the wrapped key that decides, not that of the wrapping key.
bool diversifies(const ParamSet& cipher_set) {
  return cipher_set.descriptor->wrap_algorithm == ALGID_WRAP_DIVERSIFIED;
}

void prepare_kek(ProviderContext& context, SessionKey& kek, bool diversify) {
  CipherContext& cipher = *kek.cipher;
  masked_assign(context.generator.get(), *cipher.key_in_use, *cipher.key_as_set);
  if (diversify) cctx_diversify_kek(cipher, param_sbox(*kek.cipher_set), cipher.iv);
}

bool wrap(ProviderContext& context, ALG_ID algorithm, const MaskedSecret& secret, SessionKey& kek,
          bool diversify, ByteWriter& out) {
  WrappedKeyBlob blob{.header = {.bType = SIMPLEBLOB, .aiKeyAlg = algorithm},
                      .wrapping_algorithm = ALGID_GOST_CIPHER,
                      .ukm = kek.cipher->iv};
  prepare_kek(context, kek, diversify);
  if (!masked_wrap(secret, wrapped_field(blob), *kek.cipher, param_sbox(*kek.cipher_set))) {
    return fail(NTE_BAD_KEY);
  }
  out.record(blob);
  return true;
}

OwnedSecret unwrap(ProviderContext& context, WrappedKeyBlob blob, SessionKey& kek, bool diversify) {
  kek.cipher->iv = blob.ukm;
  prepare_kek(context, kek, diversify);
  return masked_unwrap(context.generator.get(), wrapped_field(blob), *kek.cipher,
                       param_sbox(*kek.cipher_set));
}

}  // namespace

bool sesskey_export(ProviderContext& context, const SessionKey& key, SessionKey& kek, SizeQuery blob) {
  const ParamSet& set = *key.cipher_set;
  ByteWriter parameters;
  if (!keyasn_cipher_params_put(parameters, set)) return false;
  return size_query_fill(blob, sizeof(WrappedKeyBlob) + parameters.size(), [&](MutableBytes room) {
    ByteWriter out(room);
    return wrap(context, ALGID_GOST_CIPHER, *key.cipher->key_in_use, kek, diversifies(set), out) &&
           keyasn_cipher_params_put(out, set);
  });
}

bool masterkey_export(ProviderContext& context, const MasterKey& key, SessionKey& kek, SizeQuery blob) {
  if (key.secret->size() != PREMASTER_SECRET_SIZE) return fail(NTE_BAD_KEY_STATE);
  return size_query_fill(blob, sizeof(WrappedKeyBlob), [&](MutableBytes room) {
    ByteWriter out(room);
    return wrap(context, CALG_TLS1_MASTER, *key.secret, kek, true, out);
  });
}

OwnedKey sesskey_import(ProviderContext& context, Bytes blob, SessionKey& kek, DWORD flags) {
  ByteReader in(blob);
  WrappedKeyBlob wrapped;
  const ParamSetRef set = in.record(wrapped) ? keyasn_cipher_params_get(in) : nullptr;
  if (!set) return fail(NTE_BAD_DATA);
  return sesskey_create(context, unwrap(context, wrapped, kek, diversifies(*set)),
                        permissions_with_export(IMPORTED_KEY_PERMISSIONS, flags), set.get());
}

OwnedKey masterkey_import(ProviderContext& context, Bytes blob, SessionKey& kek) {
  WrappedKeyBlob wrapped;
  if (!ByteReader(blob).record(wrapped)) return fail(NTE_BAD_DATA);
  return masterkey_create(unwrap(context, wrapped, kek, true), IMPORTED_KEY_PERMISSIONS);
}
