#include "tls/certificate_messages.h"

#include "TesselAsn/key_transport.h"
#include "tls/proxies.h"
#include "tls/record_output.h"

namespace {

// The platform's chain engine may check a signature through the provider for each certificate that a peer
// sends, and under some platforms each check keeps a context of the key service for good. Chains in use have
// at most five or six certificates.
constexpr size_t MAX_PEER_CERTIFICATES = 10;
// Each proxy costs a chain of its own. A server has one or two.
constexpr int MAX_PROXIES = 8;

void write_chain(ByteWriter& out, const CERT_CHAIN_CONTEXT* chain) {
  if (!chain) return;
  auto elements = tls_chain_elements(*chain);
  if (elements.size() > 1) elements = elements.first(elements.size() - 1);
  for (const CERT_CHAIN_ELEMENT* element : elements) {
    out.u24_prefixed(tls_certificate_der(*element->pCertContext));
  }
}

CertContext add_to_store(HCERTSTORE store, Bytes der) {
  const CERT_CONTEXT* added = nullptr;
  if (der.empty() ||
      !CertAddEncodedCertificateToStore(store, CERTIFICATE_ENCODING, der.data(),
                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, &added)) {
    return nullptr;
  }
  return CertContext(added);
}

SECURITY_STATUS read_list(Bytes body, CertContext& certificate) {
  ByteReader in(body);
  Bytes list;
  if (!in.u24_prefixed(list) || !in.empty()) return SEC_E_ILLEGAL_MESSAGE;
  // Each peer gets a store of its own, which lives as long as its certificate.
  const CertStore store = tls_memory_store();
  if (!store) return SEC_E_INTERNAL_ERROR;

  size_t count = 0;
  for (ByteReader entries(list); !entries.empty();) {
    Bytes der;
    if (++count > MAX_PEER_CERTIFICATES || !entries.u24_prefixed(der)) return SEC_E_ILLEGAL_MESSAGE;
    CertContext entry = add_to_store(store.get(), der);
    if (!certificate) certificate = std::move(entry);
    if (!certificate) return SEC_E_ILLEGAL_MESSAGE;
  }
  return SEC_E_OK;
}

}  // namespace

bool tls_write_certificate_message(TlsContext& context) {
  const TlsCredential& credential = tls_credential_of(context);
  if (context.handshake.suite == SUITE_21) {
    const Bytes der = credential.certificate ? tls_certificate_der(*credential.certificate) : Bytes();
    return tls_write_handshake_message(context, CERTIFICATE, der);
  }
  ByteWriter list;
  write_chain(list, credential.chain.get());
  return tls_build_handshake_message(context, CERTIFICATE, [&](ByteWriter& out) {
    out.u24(list.size());
    write_chain(out, credential.chain.get());
    return true;
  });
}

SECURITY_STATUS tls_read_certificate_message(CipherSuite suite, Bytes body, CertContext& certificate) {
  if (suite == SUITE_31) return read_list(body, certificate);
  certificate = tls_certificate_decode(body);
  return certificate || body.empty() ? SEC_E_OK : SEC_E_ILLEGAL_MESSAGE;
}

bool tls_write_proxy_list(TlsContext& context) {
  const Asn<EncodedCertificateList> list = asn_new<EncodedCertificateList>();
  // A client takes no more than that.
  const auto add = [&](const CERT_CONTEXT& proxy) {
    if (asn_encoded_certificate_stack_num(list->certificates) >= MAX_PROXIES) return true;
    Asn<EncodedCertificate> item = asn_new<EncodedCertificate>();
    return item && asn_bytes_set(item->certificate, tls_certificate_der(proxy)) &&
           asn_stack_append(list->certificates, std::move(item));
  };
  if (!list || !tls_store_walk(tls_credential_of(context).proxies.get(), add)) return false;
  if (asn_encoded_certificate_stack_num(list->certificates) <= 0) return true;
  return tls_build_handshake_message(context, SERVER_KEY_EXCHANGE,
                                     [&](ByteWriter& out) { return asn_write(out, *list); });
}

SECURITY_STATUS tls_read_proxy_list(TlsSession& session, Bytes body) {
  const Asn<EncodedCertificateList> list = asn_decode<EncodedCertificateList>(body);
  if (!list) return SEC_E_OK;
  const int count = asn_encoded_certificate_stack_num(list->certificates);
  if (count > MAX_PROXIES) return SEC_E_ILLEGAL_MESSAGE;
  for (int index = 0; index < count; ++index) {
    const EncodedCertificate& item = *asn_encoded_certificate_stack_value(list->certificates, index);
    const CertContext proxy = tls_certificate_decode(asn_bytes(item.certificate));
    if (!proxy) return SEC_E_ILLEGAL_MESSAGE;
    if (tls_proxy_certificate_check(*proxy, session.peer_certificate.get())) {
      tls_proxy_add(session.proxies.get(), *proxy);
    }
  }
  return SEC_E_OK;
}
