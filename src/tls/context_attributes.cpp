#include "tls/context_attributes.h"

#include <bit>

#include "tls/caller_buffers.h"

namespace {

constexpr SecPkgContext_StreamSizes SSP_STREAM_SIZES = {.cbHeader = RECORD_HEADER_SIZE,
                                                        .cbTrailer = GOST_MAC_SIZE,
                                                        .cbMaximumMessage = MAX_MESSAGE_SIZE,
                                                        .cBuffers = 4,
                                                        .cbBlockSize = 1};

constexpr int64_t CONTEXT_LIFETIME = int64_t{0x11ED1} << 32;  // just under a year, in units of 100 ns
constexpr DWORD HASH_STRENGTH = GOST_HASH_SIZE * CHAR_BIT;
constexpr DWORD EXCHANGE_STRENGTH = 1024;

SECURITY_STATUS query(const TlsContext& context, SecPkgContext_Lifespan& lifespan) {
  auto start = std::bit_cast<int64_t>(context.created);
  int64_t expiry = start + CONTEXT_LIFETIME;
  for (const CERT_CONTEXT* certificate :
       {tls_context_peer_certificate(context), tls_credential_of(context).certificate.get()}) {
    if (!certificate) continue;
    start = std::max(start, std::bit_cast<int64_t>(certificate->pCertInfo->NotBefore));
    expiry = std::min(expiry, std::bit_cast<int64_t>(certificate->pCertInfo->NotAfter));
  }
  lifespan = {std::bit_cast<TimeStamp>(start), std::bit_cast<TimeStamp>(expiry)};
  return SEC_E_OK;
}

SECURITY_STATUS query(const TlsContext& /*context*/, SecPkgContext_StreamSizes& sizes) {
  sizes = SSP_STREAM_SIZES;
  return SEC_E_OK;
}

SECURITY_STATUS query(const TlsContext& context, SecPkgContext_RemoteCredentialInfo& info) {
  const CERT_CONTEXT* peer = tls_context_peer_certificate(context);
  if (!peer) return SEC_E_NO_CREDENTIALS;
  BYTE* copy = ssp_hand_out(cryptmem_array<BYTE>(peer->cbCertEncoded));
  if (!copy) return SEC_E_INSUFFICIENT_MEMORY;
  copy_bytes({copy, peer->cbCertEncoded}, tls_certificate_der(*peer));
  info = {.cbCertificateChain = peer->cbCertEncoded, .pbCertificateChain = copy, .cCertificates = 1};
  return SEC_E_OK;
}

SECURITY_STATUS query(const TlsContext& context, const CERT_CONTEXT*& certificate) {
  const CERT_CONTEXT* peer = tls_context_peer_certificate(context);
  if (!peer) return SEC_E_NO_CREDENTIALS;
  certificate = CertDuplicateCertificateContext(peer);
  return SEC_E_OK;
}

// One block: the array, then the names that it points to.
SECURITY_STATUS query(const TlsContext& context, SecPkgContext_IssuerListInfoEx& info) {
  const AsnNameStack& issuers = context.session->issuers;
  DWORD count = 0;
  size_t names_size = 0;
  tls_issuer_list_walk(issuers, [&](const X509_NAME& name) {
    ++count;
    names_size += asn_size(name);
  });
  info = {};
  if (count == 0) return SEC_E_OK;

  CERT_NAME_BLOB* entry = ssp_hand_out(cryptmem_sized<CERT_NAME_BLOB>(count * sizeof *entry + names_size));
  if (!entry) return SEC_E_INSUFFICIENT_MEMORY;
  info = {entry, count};
  ByteWriter names({reinterpret_cast<uint8_t*>(entry + count), names_size});
  tls_issuer_list_walk(issuers, [&](const X509_NAME& name) {
    const size_t start = names.size();
    asn_write(names, name);
    *entry++ = tls_counted(names.written().subspan(start));
  });
  return SEC_E_OK;
}

// Callers know the container's algorithm on a client as the sign of a static agreement, and on a server as
// that of a signed one.
ALG_ID exchange_algorithm(const TlsContext& context) {
  const TlsHandshake& handshake = context.handshake;
  const bool signed_by_client =
      handshake.certificate_requested && context.session->peer_certificate && !handshake.static_agreement;
  const bool marked = context.side == TlsSide::CLIENT ? handshake.static_agreement : signed_by_client;
  return marked ? ALGID_GOST_EXCHANGE : ALGID_EPHEMERAL_EXCHANGE;
}

SECURITY_STATUS query(const TlsContext& context, SecPkgContext_ConnectionInfo& info) {
  info = {
      .dwProtocol = context.side == TlsSide::SERVER ? DWORD{SP_PROT_TLS1_SERVER} : DWORD{SP_PROT_TLS1_CLIENT},
      .aiCipher = ALGID_GOST_CIPHER,
      .dwCipherStrength = CIPHER_STRENGTH,
      .aiHash = ALGID_GOST_HASH,
      .dwHashStrength = HASH_STRENGTH,
      .aiExch = exchange_algorithm(context),
      .dwExchStrength = EXCHANGE_STRENGTH};
  return SEC_E_OK;
}

template <class Record>
SECURITY_STATUS query_as(const TlsContext& context, void* result) {
  return query(context, *static_cast<Record*>(result));
}

}  // namespace

template <class Char>
SECURITY_STATUS tls_query_peer_name(const TlsContext& context, Char*& name) {
  const CERT_CONTEXT* peer = tls_context_peer_certificate(context);
  if (!peer) return SEC_E_NO_CREDENTIALS;
  name = ssp_hand_out(tls_name_text<Char>(peer->pCertInfo->Subject));
  return name ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
}

template SECURITY_STATUS tls_query_peer_name(const TlsContext& context, char*& name);
template SECURITY_STATUS tls_query_peer_name(const TlsContext& context, wchar_t*& name);

SECURITY_STATUS tls_query_attribute(const TlsContext& context, ULONG attribute, void* result) {
  switch (attribute) {
    case SECPKG_ATTR_LIFESPAN: return query_as<SecPkgContext_Lifespan>(context, result);
    case SECPKG_ATTR_STREAM_SIZES: return query_as<SecPkgContext_StreamSizes>(context, result);
    case SECPKG_ATTR_REMOTE_CRED: return query_as<SecPkgContext_RemoteCredentialInfo>(context, result);
    case SECPKG_ATTR_REMOTE_CERT_CONTEXT: return query_as<const CERT_CONTEXT*>(context, result);
    case SECPKG_ATTR_ISSUER_LIST_EX: return query_as<SecPkgContext_IssuerListInfoEx>(context, result);
    case SECPKG_ATTR_CONNECTION_INFO: return query_as<SecPkgContext_ConnectionInfo>(context, result);
    default: return SEC_E_UNSUPPORTED_FUNCTION;
  }
}
