// The identifiers of parameter sets in DER, as key blobs and container headers hold them.
#pragma once

#include "TesselAsn/gost_params.h"
#include "paramset/registry.h"

// A null OID stands for the default set. The cipher set is written only if it is another than the default.
// Fills `params` if it is given.
Asn<GostPublicKeyParams> keyasn_pubkey_params_new(const char* key_oid, const char* hash_oid,
                                                  const char* cipher_oid,
                                                  Asn<GostPublicKeyParams> params = nullptr);

// OID_GOST_PUBLIC_KEY with such parameters.
Asn<X509_ALGOR> keyasn_pubkey_algid_new(const char* key_oid, const char* hash_oid, const char* cipher_oid);
Asn<X509_ALGOR> keyasn_pubkey_algid_new_default(const char* key_oid);

struct KeyParamOids {
  HeapText key;
  HeapText hash;
  HeapText cipher;
};

// The three OIDs in an identifier's parameters, known to the registry or not. Without parameters it succeeds
// with three empty owners.
bool keyasn_pubkey_params_parse(const X509_ALGOR& algorithm, KeyParamOids& oids);

// The GostPublicKeyParams of a key blob. Reading succeeds only for a known key set and a known hash set, and
// changes nothing otherwise.
bool keyasn_pubkey_params_put(ByteWriter& out, const ParamSet& key_set, const ParamSet& hash_set);
bool keyasn_pubkey_params_get(ByteReader& in, ParamSetRef& key_set, ParamSetRef& hash_set);

// The GostCipherParams of a session-key blob. Reading gives a known cipher set or nothing.
Asn<GostCipherParams> keyasn_cipher_params_new(const char* oid);
bool keyasn_cipher_params_put(ByteWriter& out, const ParamSet& cipher_set);
ParamSetRef keyasn_cipher_params_get(ByteReader& in);

// The dotted text, or the default for an absent object. NTE_BAD_KEY_STATE if it has none of 127 characters
// or fewer.
HeapText keyasn_oid_text(const ASN1_OBJECT* object, const char* default_oid);

// Overwrites the start of a string that is long enough, which keeps its length; replaces a shorter one.
bool keyasn_octets_put(ASN1_OCTET_STRING& string, Bytes bytes);
