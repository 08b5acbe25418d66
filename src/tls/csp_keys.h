// Between the provider's keys and their ASN.1 forms: algorithms, parameter sets and public keys.
#pragma once

#include "TesselAsn/values.h"
#include "tls/csp_binding.h"

// The provider of this system has no GOST R 34.10-2001, but a certificate may name another provider.
inline constexpr char OID_GOST_2001_PUBLIC_KEY[] = "1.2.643.2.2.19";
constexpr ALG_ID ALGID_GOST_2001_SIGNATURE = 0x2E23;
constexpr ALG_ID ALGID_GOST_2001_EXCHANGE = 0xAA24;
constexpr ALG_ID ALGID_EPHEMERAL_2001_EXCHANGE = 0xAA25;

// Null and 0 for what is not a GOST key algorithm.
const char* tls_algid_to_oid(ALG_ID algorithm);
ALG_ID tls_oid_to_algid(const char* oid);

// The key parameters whose value is a dotted OID.
bool tls_csp_set_key_param_oid(const CspKey& key, DWORD parameter, const ASN1_OBJECT& oid);
Asn<ASN1_OBJECT> tls_csp_get_key_param_oid(const CspKey& key, DWORD parameter);

Asn<X509_PUBKEY> tls_csp_export_pubkey(const CspKey& key);

// With an empty `own_key` the result is the public key. With a key pair it is the key that the two agree on.
CspKey tls_csp_import_pubkey_info(const CspBinding& binding, const CERT_PUBLIC_KEY_INFO& info,
                                  const CspKey& own_key);
CspKey tls_csp_import_x509_pubkey(const CspBinding& binding, const X509_PUBKEY& key, const CspKey& own_key);
