#include "tls/auth_data.h"

namespace {

DWORD version_of(const void* auth_data) { return *static_cast<const DWORD*>(auth_data); }

CertContext certificate_of(const SCH_CRED& data) {
  if (data.cCreds == 0 || !data.paPublic || !data.paPublic[0]) return nullptr;
  const auto& chain = *static_cast<const SCH_CRED_PUBLIC_CERTCHAIN*>(data.paPublic[0]);
  return chain.pCertChain ? tls_certificate_decode({chain.pCertChain, chain.cbCertChain}) : nullptr;
}

CertContext certificate_of(const SCHANNEL_CRED& data) {
  if (data.cCreds == 0 || !data.paCred) return nullptr;
  return CertContext(CertDuplicateCertificateContext(data.paCred[0]));
}

CertContext certificate_of(const SSL_CREDENTIAL_CERTIFICATE& data) {
  return data.pCertificate ? ssp_certificate_from_pair({data.pCertificate, data.cbCertificate}) : nullptr;
}

}  // namespace

CertContext ssp_auth_data_certificate(const void* auth_data) {
  if (!auth_data) return nullptr;
  switch (version_of(auth_data)) {
    case SCH_CRED_V1: return nullptr;
    case SCH_CRED_V2: return certificate_of(*static_cast<const SCH_CRED*>(auth_data));
    case SCH_CRED_V3:
    case SCHANNEL_CRED_VERSION: return certificate_of(*static_cast<const SCHANNEL_CRED*>(auth_data));
    default: return certificate_of(*static_cast<const SSL_CREDENTIAL_CERTIFICATE*>(auth_data));
  }
}

HCERTSTORE ssp_auth_data_root_store(const void* auth_data) {
  if (!auth_data || version_of(auth_data) != SCHANNEL_CRED_VERSION) return nullptr;
  return static_cast<const SCHANNEL_CRED*>(auth_data)->hRootStore;
}

CertContext ssp_certificate_from_pair(Bytes encoded) {
  const auto pair = cryptmem_fetch<CRYPT_SEQUENCE_OF_ANY>([&](void* data, DWORD* size) {
    return CryptDecodeObject(CERTIFICATE_ENCODING, X509_SEQUENCE_OF_ANY, encoded.data(),
                             static_cast<DWORD>(encoded.size()), 0, data, size);
  });
  if (!pair || pair->cValue != 2) return nullptr;
  return tls_certificate_decode({pair->rgValue[1].pbData, pair->rgValue[1].cbData});
}
