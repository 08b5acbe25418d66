// What the package asks of the platform's certificate functions.
#pragma once

#include "tls/cryptmem.h"
#include "tls/ssp_types.h"

constexpr DWORD CERTIFICATE_ENCODING = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

inline void tls_store_close(HCERTSTORE store) { CertCloseStore(store, 0); }

using CertContext = Owned<const CERT_CONTEXT, CertFreeCertificateContext>;
using CertChain = Owned<const CERT_CHAIN_CONTEXT, CertFreeCertificateChain>;
using CertStore = OwnedHandle<HCERTSTORE, tls_store_close>;

CertContext tls_certificate_decode(Bytes der);

inline Bytes tls_certificate_der(const CERT_CONTEXT& certificate) {
  return {certificate.pbCertEncoded, certificate.cbCertEncoded};
}

bool tls_certificate_is_gost(const CERT_CONTEXT& certificate);

// Whether the certificate lists the extended key usage, and whether it does or is good for any.
bool tls_certificate_lists_usage(const CERT_CONTEXT& certificate, const char* usage);
bool tls_certificate_has_usage(const CERT_CONTEXT& certificate, const char* usage);

// A name as X.500 text, for char and wchar_t.
template <class Char>
CryptMemory<Char> tls_name_text(const CERT_NAME_BLOB& name);

CertStore tls_memory_store();
// One of the local machine's system stores.
CertStore tls_machine_store(const wchar_t* name, DWORD flags);

// Calls `bool visit(const CERT_CONTEXT&)` for each certificate until it returns false, which is the result.
template <class Visit>
bool tls_store_walk(HCERTSTORE store, Visit visit) {
  CertContext certificate;
  for (;;) {
    certificate.reset(CertEnumCertificatesInStore(store, certificate.release()));
    if (!certificate) return true;
    if (!visit(*certificate)) return false;
  }
}

// Builds the chain for all of the usages, looking into `extra_store` too if there is one. Unless the chain is
// without any error, the result is the SSPI code of what is wrong with it.
SECURITY_STATUS tls_chain_build(const CERT_CONTEXT& certificate, std::span<const char* const> usages,
                                HCERTSTORE extra_store, CertChain& chain);

// From the certificate itself up to the root.
std::span<CERT_CHAIN_ELEMENT* const> tls_chain_elements(const CERT_CHAIN_CONTEXT& chain);

// A peer's certificate carries the others that came with it in its store. `host_name` may be null.
SECURITY_STATUS tls_verify_server_certificate(const CERT_CONTEXT& certificate, const wchar_t* host_name);
SECURITY_STATUS tls_verify_client_certificate(const CERT_CONTEXT& certificate);
