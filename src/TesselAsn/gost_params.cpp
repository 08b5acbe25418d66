#include "TesselAsn/gost_params.h"

#include "TesselAsn/templates.h"

// clang-format off
ASN_DEFINE_STRUCTURE(GostPublicKeyParams, gost_pubkey_params,
    ASN1_SIMPLE(GostPublicKeyParams, publicKeyParamSet, ASN1_OBJECT),
    ASN1_SIMPLE(GostPublicKeyParams, digestParamSet, ASN1_OBJECT),
    ASN1_IMP_OPT(GostPublicKeyParams, encryptionParamSet, ASN1_OBJECT, 0))

ASN_DEFINE_STRUCTURE(GostCipherParams, gost_cipher_params,
    ASN1_SIMPLE(GostCipherParams, encryptionParamSet, ASN1_OBJECT))

ASN_DEFINE_STRUCTURE(GostCipherIvParams, gost_cipher_iv_params,
    ASN1_SIMPLE(GostCipherIvParams, iv, ASN1_OCTET_STRING),
    ASN1_SIMPLE(GostCipherIvParams, encryptionParamSet, ASN1_OBJECT))

ASN_DEFINE_STRUCTURE(GostEncryptedKey, gost_encrypted_key,
    ASN1_SIMPLE(GostEncryptedKey, encryptedKey, ASN1_OCTET_STRING),
    ASN1_SIMPLE(GostEncryptedKey, macKey, ASN1_OCTET_STRING))
// clang-format on
