// OpenSSL beside the platform's crypto API. Include this instead of OpenSSL's ASN.1 and X.509 headers.
//
// wincrypt.h defines as macros some names that are types in OpenSSL. It is read first and only once, so
// after this header those names are OpenSSL's, whatever is included before or later.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#undef OCSP_REQUEST
#undef OCSP_RESPONSE
#undef PKCS7_ISSUER_AND_SERIAL
#undef PKCS7_SIGNER_INFO
#undef X509_EXTENSIONS
#undef X509_NAME

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
