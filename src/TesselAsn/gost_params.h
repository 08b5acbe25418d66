// The parameters of GOST keys, and a wrapped key. New records hold the undefined object and empty strings.
#pragma once

#include "TesselAsn/structure.h"

// Of OID_GOST_PUBLIC_KEY. On the wire the cipher set comes last.
struct GostPublicKeyParams {
  ASN1_OBJECT* publicKeyParamSet;
  ASN1_OBJECT* encryptionParamSet;  // [0], optional
  ASN1_OBJECT* digestParamSet;
};
ASN_DECLARE_STRUCTURE(GostPublicKeyParams, gost_pubkey_params);

// Of OID_GOST_CIPHER.
struct GostCipherParams {
  ASN1_OBJECT* encryptionParamSet;
};
ASN_DECLARE_STRUCTURE(GostCipherParams, gost_cipher_params);

struct GostCipherIvParams {
  ASN1_OCTET_STRING* iv;
  ASN1_OBJECT* encryptionParamSet;
};
ASN_DECLARE_STRUCTURE(GostCipherIvParams, gost_cipher_iv_params);

// The codec takes any lengths; whoever uses the key checks them.
struct GostEncryptedKey {
  ASN1_OCTET_STRING* encryptedKey;
  ASN1_OCTET_STRING* macKey;
};
ASN_DECLARE_STRUCTURE(GostEncryptedKey, gost_encrypted_key);
