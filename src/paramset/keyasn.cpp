#include "paramset/keyasn.h"

#include "TesselAsn/blob.h"
#include "TesselAsn/values.h"

namespace {

// Blobs come from any local program, and a block beyond what the heap serves would be a fault.
constexpr size_t MAX_PARAMS_SIZE = 0x10000;

template <class Params>
Asn<Params> read_params(ByteReader& in) {
  const Bytes window = in.rest().first(std::min(in.rest().size(), MAX_PARAMS_SIZE));
  ByteReader bounded(window);
  Asn<Params> params = blob_algid_params_decode<Params>(bounded);
  return params && in.skip(window.size() - bounded.rest().size()) ? std::move(params) : nullptr;
}

// Unlike a lookup this does not pin the set, and it expands none that would be refused.
template <class Accepts>
ParamSetRef acquire_named(const ASN1_OBJECT* object, const char* default_oid, Accepts accepts_kind) {
  const HeapText oid = keyasn_oid_text(object, default_oid);
  ParamSetNode* node = oid ? param_find_by_oid(oid.get()) : nullptr;
  return node && accepts_kind(param_descriptor(*node).kind) ? param_acquire(*node) : nullptr;
}

}  // namespace

Asn<GostPublicKeyParams> keyasn_pubkey_params_new(const char* key_oid, const char* hash_oid,
                                                  const char* cipher_oid, Asn<GostPublicKeyParams> params) {
  if (!params) params = asn_new<GostPublicKeyParams>();
  if (!params ||
      !asn_set(params->publicKeyParamSet, asn_object_new(key_oid ? key_oid : OID_DEFAULT_KEY_SET)) ||
      !asn_set(params->digestParamSet, asn_object_new(hash_oid ? hash_oid : OID_DEFAULT_HASH_SET))) {
    return nullptr;
  }
  if (!cipher_oid || std::string_view(cipher_oid) == OID_DEFAULT_CIPHER_SET) {
    asn_set(params->encryptionParamSet, nullptr);
  } else if (!asn_set(params->encryptionParamSet, asn_object_new(cipher_oid))) {
    return nullptr;
  }
  return params;
}

Asn<X509_ALGOR> keyasn_pubkey_algid_new(const char* key_oid, const char* hash_oid, const char* cipher_oid) {
  const Asn<GostPublicKeyParams> params = keyasn_pubkey_params_new(key_oid, hash_oid, cipher_oid);
  return params ? blob_algid_new(OID_GOST_PUBLIC_KEY, *params) : nullptr;
}

Asn<X509_ALGOR> keyasn_pubkey_algid_new_default(const char* key_oid) {
  return keyasn_pubkey_algid_new(key_oid, nullptr, nullptr);
}

bool keyasn_pubkey_params_parse(const X509_ALGOR& algorithm, KeyParamOids& oids) {
  oids = {};
  if (!algorithm.parameter) return true;
  const Asn<GostPublicKeyParams> params = asn_decode<GostPublicKeyParams>(asn_algor_parameters(algorithm));
  if (!params) return false;
  KeyParamOids found{keyasn_oid_text(params->publicKeyParamSet, OID_DEFAULT_KEY_SET),
                     keyasn_oid_text(params->digestParamSet, OID_DEFAULT_HASH_SET),
                     keyasn_oid_text(params->encryptionParamSet, OID_DEFAULT_CIPHER_SET)};
  if (!found.key || !found.hash || !found.cipher) return false;
  oids = std::move(found);
  return true;
}

bool keyasn_pubkey_params_put(ByteWriter& out, const ParamSet& key_set, const ParamSet& hash_set) {
  const Asn<GostPublicKeyParams> params = keyasn_pubkey_params_new(key_set.oid, hash_set.oid, nullptr);
  return params && blob_algid_params_put(out, OID_GOST_PUBLIC_KEY, *params);
}

bool keyasn_pubkey_params_get(ByteReader& in, ParamSetRef& key_set, ParamSetRef& hash_set) {
  ByteReader rest = in;
  const Asn<GostPublicKeyParams> params = read_params<GostPublicKeyParams>(rest);
  if (!params) return false;
  ParamSetRef key = acquire_named(params->publicKeyParamSet, OID_DEFAULT_KEY_SET, param_kind_is_key);
  ParamSetRef hash = acquire_named(params->digestParamSet, OID_DEFAULT_HASH_SET,
                                   [](ParamSetKind kind) { return kind == PARAM_KIND_HASH; });
  if (!key || !hash) return false;
  key_set = std::move(key);
  hash_set = std::move(hash);
  in = rest;
  return true;
}

Asn<GostCipherParams> keyasn_cipher_params_new(const char* oid) {
  Asn<GostCipherParams> params = asn_new<GostCipherParams>();
  if (!params || !asn_set(params->encryptionParamSet, asn_object_new(oid))) return nullptr;
  return params;
}

bool keyasn_cipher_params_put(ByteWriter& out, const ParamSet& cipher_set) {
  const Asn<GostCipherParams> params = keyasn_cipher_params_new(cipher_set.oid);
  return params && blob_algid_params_put(out, OID_GOST_CIPHER, *params);
}

ParamSetRef keyasn_cipher_params_get(ByteReader& in) {
  const Asn<GostCipherParams> params = read_params<GostCipherParams>(in);
  if (!params) return nullptr;
  return acquire_named(params->encryptionParamSet, OID_DEFAULT_CIPHER_SET,
                       [](ParamSetKind kind) { return kind == PARAM_KIND_CIPHER; });
}

HeapText keyasn_oid_text(const ASN1_OBJECT* object, const char* default_oid) {
  if (!object) return cspmem_text(default_oid);
  OidText dotted;
  if (!asn_object_text(*object, dotted)) return fail(NTE_BAD_KEY_STATE);
  return cspmem_text(dotted.data());
}

bool keyasn_octets_put(ASN1_OCTET_STRING& string, Bytes bytes) {
  ASN1_OCTET_STRING* member = &string;
  if (asn_bytes(member).size() < bytes.size()) return asn_bytes_set(member, bytes);
  copy_bytes(asn_mutable_bytes(member), bytes);
  return true;
}
