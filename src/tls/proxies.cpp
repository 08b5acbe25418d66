#include "tls/proxies.h"

#include "support/registry.h"

namespace {

constexpr const char* PROXY_USAGE = "1.2.643.2.2.34.1";
constexpr wchar_t PROXY_STORE[] = L"Proxies";

bool proxies_allowed() {
  const RegistryKey key = registry_open(HKEY_CURRENT_USER, PARAMETERS_KEY, KEY_QUERY_VALUE);
  DWORD refused = TRUE;
  return key && registry_get_word(key.get(), "NoProxies", refused) && !refused;
}

bool issued_by(const CERT_CONTEXT& subject, const CERT_CONTEXT& issuer) {
  DWORD failed_checks = CERT_STORE_SIGNATURE_FLAG;
  return CertCompareCertificateName(X509_ASN_ENCODING, &subject.pCertInfo->Issuer,
                                    &issuer.pCertInfo->Subject) &&
         CertVerifySubjectCertificateContext(&subject, &issuer, &failed_checks) && failed_checks == 0;
}

}  // namespace

bool tls_proxy_certificate_check(const CERT_CONTEXT& proxy, const CERT_CONTEXT* server) {
  // To the chain engine a certificate without usages is good for all. It must not pass here: anyone on the
  // path can add to the server's list, and would be sent the secret that the handshake's checks rest on.
  if (!tls_certificate_is_gost(proxy) || !proxies_allowed() ||
      !tls_certificate_lists_usage(proxy, PROXY_USAGE)) {
    return false;
  }
  CertChain chain;
  if (tls_chain_build(proxy, {&PROXY_USAGE, 1}, server ? server->hCertStore : nullptr, chain) != SEC_E_OK) {
    return false;
  }
  const auto elements = tls_chain_elements(*chain);
  return !server || (elements.size() >= 2 && issued_by(*server, *elements[1]->pCertContext));
}

void tls_proxy_add(HCERTSTORE proxies, const CERT_CONTEXT& proxy) {
  CertAddCertificateContextToStore(proxies, &proxy, CERT_STORE_ADD_NEW, nullptr);
}

CertStore tls_local_proxies() {
  CertStore accepted = tls_memory_store();
  CertStore installed =
      tls_machine_store(PROXY_STORE, CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG);
  if (!installed) installed = tls_machine_store(PROXY_STORE, 0);
  if (!accepted || !installed) return accepted;

  tls_store_walk(installed.get(), [&](const CERT_CONTEXT& proxy) {
    if (tls_proxy_certificate_check(proxy, nullptr)) tls_proxy_add(accepted.get(), proxy);
    return true;
  });
  return accepted;
}
