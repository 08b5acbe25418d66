#include "examples/common/certificates.h"

#include <bit>
#include <cstring>

namespace {

void store_close(HCERTSTORE store) { CertCloseStore(store, 0); }

// The platform's structures point at what they only read without saying const.
char* oid(const char* text) { return const_cast<char*>(text); }
CRYPT_DATA_BLOB view(Blob& blob) { return {size_of(blob), blob.data()}; }

std::wstring wide(const std::string& text) {
  std::wstring result(text.size(), L'\0');
  const int size = static_cast<int>(text.size());
  result.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), size, result.data(), size));
  return result;
}

Blob encode(const char* type, const void* structure) {
  return blob_fetch("CryptEncodeObject", [&](BYTE* data, DWORD* length) {
    return CryptEncodeObject(X509_ASN_ENCODING, type, structure, data, length);
  });
}

Blob encode_name(const std::string& common_name) {
  const std::string text = "CN=\"" + common_name + "\"";
  return blob_fetch("CertStrToName", [&](BYTE* data, DWORD* length) {
    return CertStrToNameA(X509_ASN_ENCODING, text.c_str(), CERT_X500_NAME_STR, nullptr, data, length,
                          nullptr);
  });
}

FILETIME from_now(std::chrono::days offset) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return std::bit_cast<FILETIME>(std::bit_cast<int64_t>(now) + Ticks(offset).count());
}

CryptProvider open_or_create_container(const CertificateOrder& order) {
  CryptProvider context;
  const char* container = order.container.c_str();
  if (CryptAcquireContextA(context.put(), container, order.provider.c_str(), PROVIDER_TYPE, 0)) {
    return context;
  }
  return context_acquire(container, CRYPT_NEWKEYSET, order.provider.c_str());
}

// A public-key blob is a header, the DER of the key's parameters, and the key. A certificate holds the
// parameters as they are and the key as an OCTET STRING.
struct EncodedPublicKey {
  Blob parameters;
  Blob key;
};

Blob public_key_of(HCRYPTPROV context, DWORD key_spec) {
  CryptKey pair;
  if (!CryptGetUserKey(context, key_spec, pair.put())) pair = key_generate(context, key_spec);
  return key_to_blob(pair, PUBLICKEYBLOB);
}

EncodedPublicKey encode_public_key(Blob blob) {
  GostKeyBlobHeader header;
  std::memcpy(&header, blob.data(), sizeof header);
  const DWORD key_size = header.bit_length / CHAR_BIT;
  const CRYPT_DATA_BLOB key = {key_size, &blob[blob.size() - key_size]};
  return {Blob(&blob[sizeof header], key.pbData), encode(X509_OCTET_STRING, &key)};
}

Blob sign_certificate(CERT_INFO& info, HCRYPTPROV signer, DWORD key_spec) {
  return blob_fetch("CryptSignAndEncodeCertificate", [&](BYTE* data, DWORD* length) {
    return CryptSignAndEncodeCertificate(signer, key_spec, X509_ASN_ENCODING, X509_CERT_TO_BE_SIGNED, &info,
                                         &info.SignatureAlgorithm, nullptr, data, length);
  });
}

Blob sign_as_issuer(CERT_INFO& info, const CERT_CONTEXT& issuer) {
  CryptProvider signer;
  DWORD key_spec = 0;
  check(CryptAcquireCertificatePrivateKey(&issuer, 0, nullptr, signer.put(), &key_spec, nullptr),
        "CryptAcquireCertificatePrivateKey");
  info.Issuer = issuer.pCertInfo->Subject;
  return sign_certificate(info, signer, key_spec);
}

using PublicKeyInfo = LocalMemory<CERT_PUBLIC_KEY_INFO>;

PublicKeyInfo decode_public_key_info(const Blob& der) {
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD length = 0;
  check(CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), size_of(der),
                            CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &length),
        "CryptDecodeObjectEx");
  return PublicKeyInfo(info);
}

Blob encode_certificate(const CertificateOrder& order, const CERT_CONTEXT* issuer) {
  const CryptProvider context = open_or_create_container(order);
  EncodedPublicKey public_key =
      encode_public_key(order.public_key.empty() ? public_key_of(context, order.key_spec) : order.public_key);
  Blob name = encode_name(order.name);

  Blob serial(sizeof(uint64_t));
  check(CryptGenRandom(context, size_of(serial), serial.data()), "CryptGenRandom");
  serial.push_back(1);  // the most significant byte: keeps the number positive

  const CERT_BASIC_CONSTRAINTS2_INFO role = {.fCA = order.authority};
  const CERT_ENHKEY_USAGE usage = {static_cast<DWORD>(order.usages.size()),
                                   const_cast<char**>(order.usages.data())};
  Blob encoded_role = encode(X509_BASIC_CONSTRAINTS2, &role);
  Blob encoded_usage = encode(X509_ENHANCED_KEY_USAGE, &usage);
  std::vector<CERT_EXTENSION> extensions = {{oid(szOID_BASIC_CONSTRAINTS2), TRUE, view(encoded_role)}};
  if (!order.usages.empty()) {
    extensions.push_back({oid(szOID_ENHANCED_KEY_USAGE), FALSE, view(encoded_usage)});
  }

  CERT_INFO info = {
      .dwVersion = CERT_V3,
      .SerialNumber = view(serial),
      .SignatureAlgorithm = {oid(OID_GOST_SIGNED_HASH)},
      .Issuer = view(name),
      .NotBefore = from_now(order.valid_from),
      .NotAfter = from_now(order.valid_until),
      .Subject = view(name),
      .SubjectPublicKeyInfo = {.Algorithm = {oid(OID_GOST_PUBLIC_KEY), view(public_key.parameters)},
                               .PublicKey = {size_of(public_key.key), public_key.key.data()}},
      .cExtension = static_cast<DWORD>(extensions.size()),
      .rgExtension = extensions.data()};
  const PublicKeyInfo other_key =
      order.public_key_info.empty() ? nullptr : decode_public_key_info(order.public_key_info);
  if (other_key) info.SubjectPublicKeyInfo = *other_key;
  return issuer ? sign_as_issuer(info, *issuer) : sign_certificate(info, context, order.key_spec);
}

Certificate make_certificate(const CertificateOrder& order, const CERT_CONTEXT* issuer) {
  const Blob encoded = encode_certificate(order, issuer);
  Certificate certificate(CertCreateCertificateContext(X509_ASN_ENCODING, encoded.data(), size_of(encoded)));
  check(certificate != nullptr, "CertCreateCertificateContext");

  std::wstring container = wide(order.container);
  std::wstring provider = wide(order.provider);
  const CRYPT_KEY_PROV_INFO key = {.pwszContainerName = container.data(),
                                   .pwszProvName = provider.data(),
                                   .dwProvType = PROVIDER_TYPE,
                                   .dwKeySpec = order.key_spec};
  check(CertSetCertificateContextProperty(certificate.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &key),
        "CertSetCertificateContextProperty");
  return certificate;
}

}  // namespace

Certificate certificate_make_root(CertificateOrder order) {
  order.authority = true;
  return make_certificate(order, nullptr);
}

Certificate certificate_issue(const CertificateOrder& order, const CERT_CONTEXT& issuer) {
  return make_certificate(order, &issuer);
}

void certificate_unstore(const CERT_CONTEXT* stored) {
  const OwnedHandle<HCERTSTORE, store_close> store(CertDuplicateStore(stored->hCertStore));
  CertDeleteCertificateFromStore(stored);
  CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

StoredCertificate certificate_store(const CERT_CONTEXT& certificate, const wchar_t* store_name) {
  const OwnedHandle<HCERTSTORE, store_close> store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, store_name));
  check(store != nullptr, "CertOpenStore");
  const CERT_CONTEXT* stored = nullptr;
  check(CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, certificate.pbCertEncoded,
                                         certificate.cbCertEncoded, CERT_STORE_ADD_REPLACE_EXISTING, &stored),
        "CertAddEncodedCertificateToStore");
  StoredCertificate owned(stored);
  // The context keeps the store open, and Wine would write it only when it closes.
  check(CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr), "CertControlStore");
  return owned;
}
