#include "tls/csp_keys.h"

#include "TesselAsn/blob.h"
#include "tls/public_key_blob.h"

namespace {

struct KeyAlgorithm {
  ALG_ID algorithm;
  const char* oid;
};

constexpr KeyAlgorithm KEY_ALGORITHMS[] = {
    {ALGID_GOST_EXCHANGE, "1.2.643.2.2.99"},
    {ALGID_GOST_2001_EXCHANGE, "1.2.643.2.2.98"},
    {ALGID_GOST_SIGNATURE, OID_GOST_PUBLIC_KEY},
    {ALGID_GOST_2001_SIGNATURE, OID_GOST_2001_PUBLIC_KEY},
};

}  // namespace

const char* tls_algid_to_oid(ALG_ID algorithm) {
  for (const KeyAlgorithm& row : KEY_ALGORITHMS) {
    if (row.algorithm == algorithm) return row.oid;
  }
  return nullptr;
}

ALG_ID tls_oid_to_algid(const char* oid) {
  for (const KeyAlgorithm& row : KEY_ALGORITHMS) {
    if (oid && std::strcmp(row.oid, oid) == 0) return row.algorithm;
  }
  return 0;
}

bool tls_csp_set_key_param_oid(const CspKey& key, DWORD parameter, const ASN1_OBJECT& oid) {
  OidText text;
  if (!asn_object_text(oid, text)) return fail(NTE_NO_MEMORY);
  return tls_csp_set_key_param(key, parameter, text.data());
}

Asn<ASN1_OBJECT> tls_csp_get_key_param_oid(const CspKey& key, DWORD parameter) {
  OidText text{};
  MutableBytes room = mutable_bytes_of(text).first(text.size() - 1);
  if (!tls_csp_get_key_param(key, parameter, room)) return nullptr;
  Asn<ASN1_OBJECT> oid = asn_object_new(text.data());
  if (!oid) return fail(NTE_NO_MEMORY);
  return oid;
}

Asn<X509_PUBKEY> tls_csp_export_pubkey(const CspKey& key) {
  PublicKeyBlobBuffer blob_room;
  PublicKeyBlobBuffer bits_room;
  MutableBytes blob = blob_room;
  ByteWriter bits(bits_room);
  ALG_ID algorithm = 0;
  Bytes parameters;
  if (!tls_csp_export_key(key, {}, PUBLICKEYBLOBEX, blob) ||
      !tls_pubkey_blob_to_info(blob, algorithm, parameters, bits)) {
    return nullptr;
  }
  const char* oid = tls_algid_to_oid(algorithm);
  if (!oid) return fail(NTE_BAD_ALGID);

  Asn<X509_ALGOR> identifier = blob_algid_new(oid, tls_counted(parameters));
  if (!identifier) return fail(NTE_NO_MEMORY);
  return asn_pubkey_new(std::move(identifier), bits.written());
}

CspKey tls_csp_import_pubkey_info(const CspBinding& binding, const CERT_PUBLIC_KEY_INFO& info,
                                  const CspKey& own_key) {
  PublicKeyBlobBuffer room;
  ByteWriter blob(room);
  if (!tls_pubkey_info_to_blob(info, blob)) return {};
  return tls_csp_import_key(binding, blob.written(), own_key);
}

CspKey tls_csp_import_x509_pubkey(const CspBinding& binding, const X509_PUBKEY& key, const CspKey& own_key) {
  const X509_ALGOR& algorithm = asn_pubkey_algorithm(key);
  OidText oid;
  if (!asn_object_text(*algorithm.algorithm, oid)) return {};
  const CRYPT_DATA_BLOB bits = tls_counted(asn_pubkey_bits(key));
  const CERT_PUBLIC_KEY_INFO info = {{oid.data(), tls_counted(asn_algor_parameters(algorithm))},
                                     {bits.cbData, bits.pbData, 0}};
  return tls_csp_import_pubkey_info(binding, info, own_key);
}
