// GOST certificates made on the spot, with the platform's encoder and keys in the provider's containers.
// A function that fails throws std::runtime_error.
#pragma once

#include <chrono>

#include "examples/common/crypto.h"
#include "support/owned.h"

using Certificate = Owned<const CERT_CONTEXT, CertFreeCertificateContext>;

struct CertificateOrder {
  std::string name;  // the subject's common name; a server's host name
  // The container and the key in it are made where they are missing. They, and the provider, also go into
  // the certificate's key-provider information.
  std::string container;
  DWORD key_spec = AT_KEYEXCHANGE;
  std::vector<const char*> usages;   // extended key usages; none means any
  bool authority = false;            // may issue certificates
  std::chrono::days valid_from{-1};  // counted from now
  std::chrono::days valid_until{365};
  std::string provider = PROVIDER_NAME;
  Blob public_key;       // a PUBLICKEYBLOB to certify in place of the container's key
  Blob public_key_info;  // the DER of a SubjectPublicKeyInfo of any algorithm, to certify in place of both
};

// A self-signed authority.
Certificate certificate_make_root(CertificateOrder order);

// A certificate signed with the key that the issuer's key-provider information names.
Certificate certificate_issue(const CertificateOrder& order, const CERT_CONTEXT& issuer);

// Keeps a certificate in one of the local machine's stores, such as L"ROOT", to the end of the scope.
void certificate_unstore(const CERT_CONTEXT* stored);
using StoredCertificate = Owned<const CERT_CONTEXT, certificate_unstore>;
[[nodiscard]] StoredCertificate certificate_store(const CERT_CONTEXT& certificate, const wchar_t* store_name);
