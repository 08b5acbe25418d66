#include "tls/crack_certificate.h"

#include <algorithm>

#include "support/provider.h"
#include "tls/certificates.h"

namespace {

// A PctPublicKey that tells the key's length and nothing more.
struct CrackedKey {
  DWORD type;
  DWORD size;
  DWORD magic;
  DWORD reserved;
  DWORD bit_length;
};
static_assert(sizeof(CrackedKey) == 20);
static_assert(sizeof(X509Certificate) == 40 + 3 * sizeof(void*));

}  // namespace

X509Certificate* ssp_crack_certificate(const CERT_CONTEXT& certificate) {
  CERT_INFO& info = *certificate.pCertInfo;
  CryptMemory<X509Certificate> record = cryptmem_array<X509Certificate>(1);
  CryptMemory<char> issuer = tls_name_text<char>(info.Issuer);
  CryptMemory<char> subject = tls_name_text<char>(info.Subject);
  CryptMemory<CrackedKey> key = cryptmem_array<CrackedKey>(1);
  if (!record || !issuer || !subject || !key) return nullptr;

  *key = {.size = sizeof(CrackedKey),
          .magic = GOST_KEY_BLOB_MAGIC,
          .bit_length = CertGetPublicKeyLength(CERTIFICATE_ENCODING, &info.SubjectPublicKeyInfo)};
  *record = {.Version = CERT_V3,
             .SignatureAlgorithm = ALGID_GOST_SIGNATURE,
             .ValidFrom = info.NotBefore,
             .ValidUntil = info.NotAfter,
             .pszIssuer = issuer.release(),
             .pszSubject = subject.release(),
             .pPublicKey = reinterpret_cast<PctPublicKey*>(key.release())};
  const size_t serial_size = std::min<size_t>(info.SerialNumber.cbData, sizeof record->SerialNumber);
  copy_bytes(mutable_bytes_of(record->SerialNumber), {info.SerialNumber.pbData, serial_size});
  return record.release();
}
