#include "tls/certificates.h"

#include <algorithm>

#include "tls/csp_keys.h"

namespace {

struct ChainError {
  DWORD trust_status;
  SECURITY_STATUS code;
};

// The gravest first.
constexpr ChainError CHAIN_ERRORS[] = {
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
    {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
    {CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN, SEC_E_UNTRUSTED_ROOT},
    {CERT_TRUST_IS_NOT_TIME_VALID, SEC_E_CERT_EXPIRED},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, SEC_E_CERT_WRONG_USAGE},
};

constexpr DWORD NAME_FORMAT = CERT_X500_NAME_STR | CERT_NAME_STR_NO_PLUS_FLAG;

enum class Usage { LISTED, UNRESTRICTED, REFUSED };

Usage find_usage(const CERT_CONTEXT& certificate, std::string_view usage) {
  const auto usages = cryptmem_fetch<CERT_ENHKEY_USAGE>([&](CERT_ENHKEY_USAGE* data, DWORD* size) {
    SetLastError(ERROR_SUCCESS);
    return CertGetEnhancedKeyUsage(&certificate, 0, data, size);
  });
  if (!usages) return Usage::REFUSED;
  // Only the last error tells a certificate without restrictions from one that is good for nothing.
  if (usages->cUsageIdentifier == 0) {
    return last_error_is(ERROR_SUCCESS) ? Usage::REFUSED : Usage::UNRESTRICTED;
  }
  const std::span listed(usages->rgpszUsageIdentifier, usages->cUsageIdentifier);
  return std::find(listed.begin(), listed.end(), usage) != listed.end() ? Usage::LISTED : Usage::REFUSED;
}

DWORD name_to_text(CERT_NAME_BLOB name, char* text, DWORD room) {
  return CertNameToStrA(CERTIFICATE_ENCODING, &name, NAME_FORMAT, text, room);
}

DWORD name_to_text(CERT_NAME_BLOB name, wchar_t* text, DWORD room) {
  return CertNameToStrW(CERTIFICATE_ENCODING, &name, NAME_FORMAT, text, room);
}

SECURITY_STATUS check_host_name(const CERT_CHAIN_CONTEXT& chain, const wchar_t* host_name) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host_name);
  CERT_CHAIN_POLICY_PARA policy = {sizeof policy, 0, &ssl};
  CERT_CHAIN_POLICY_STATUS verdict = {sizeof verdict};
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &chain, &policy, &verdict)) {
    return SEC_E_INTERNAL_ERROR;
  }
  if (verdict.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) return SEC_E_WRONG_PRINCIPAL;
  return verdict.dwError == ERROR_SUCCESS ? SEC_E_OK : SEC_E_CERT_UNKNOWN;
}

SECURITY_STATUS verify_peer(const CERT_CONTEXT& certificate, const char* usage, const wchar_t* host_name) {
  CertChain chain;
  const SECURITY_STATUS status = tls_chain_build(certificate, {&usage, 1}, certificate.hCertStore, chain);
  return status == SEC_E_OK && host_name ? check_host_name(*chain, host_name) : status;
}

}  // namespace

CertContext tls_certificate_decode(Bytes der) {
  if (der.empty()) return nullptr;
  return CertContext(
      CertCreateCertificateContext(CERTIFICATE_ENCODING, der.data(), static_cast<DWORD>(der.size())));
}

bool tls_certificate_is_gost(const CERT_CONTEXT& certificate) {
  const ALG_ID algorithm = tls_oid_to_algid(certificate.pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId);
  return algorithm == ALGID_GOST_SIGNATURE || algorithm == ALGID_GOST_2001_SIGNATURE;
}

bool tls_certificate_lists_usage(const CERT_CONTEXT& certificate, const char* usage) {
  return find_usage(certificate, usage) == Usage::LISTED;
}

bool tls_certificate_has_usage(const CERT_CONTEXT& certificate, const char* usage) {
  return find_usage(certificate, usage) != Usage::REFUSED;
}

template <class Char>
CryptMemory<Char> tls_name_text(const CERT_NAME_BLOB& name) {
  const DWORD length = name_to_text(name, static_cast<Char*>(nullptr), 0);
  CryptMemory<Char> text = cryptmem_array<Char>(length);
  if (!text || name_to_text(name, text.get(), length) == 0) return nullptr;
  return text;
}

template CryptMemory<char> tls_name_text(const CERT_NAME_BLOB& name);
template CryptMemory<wchar_t> tls_name_text(const CERT_NAME_BLOB& name);

CertStore tls_memory_store() {
  return CertStore(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
}

CertStore tls_machine_store(const wchar_t* name, DWORD flags) {
  return CertStore(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE | flags, name));
}

SECURITY_STATUS tls_chain_build(const CERT_CONTEXT& certificate, std::span<const char* const> usages,
                                HCERTSTORE extra_store, CertChain& chain) {
  CERT_CHAIN_PARA request = {sizeof request};
  request.RequestedUsage = {USAGE_MATCH_TYPE_AND,
                            {static_cast<DWORD>(usages.size()), const_cast<char**>(usages.data())}};
  const CERT_CHAIN_CONTEXT* built = nullptr;
  if (!CertGetCertificateChain(nullptr, &certificate, nullptr, extra_store, &request, 0, nullptr, &built)) {
    return SEC_E_CERT_UNKNOWN;
  }
  chain.reset(built);

  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  for (const ChainError& error : CHAIN_ERRORS) {
    if (errors & error.trust_status) return error.code;
  }
  return errors == CERT_TRUST_NO_ERROR ? SEC_E_OK : SEC_E_CERT_UNKNOWN;
}

std::span<CERT_CHAIN_ELEMENT* const> tls_chain_elements(const CERT_CHAIN_CONTEXT& chain) {
  const CERT_SIMPLE_CHAIN& first = *chain.rgpChain[0];
  return {first.rgpElement, first.cElement};
}

SECURITY_STATUS tls_verify_server_certificate(const CERT_CONTEXT& certificate, const wchar_t* host_name) {
  return verify_peer(certificate, szOID_PKIX_KP_SERVER_AUTH, host_name);
}

SECURITY_STATUS tls_verify_client_certificate(const CERT_CONTEXT& certificate) {
  return verify_peer(certificate, szOID_PKIX_KP_CLIENT_AUTH, nullptr);
}
