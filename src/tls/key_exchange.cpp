#include "tls/key_exchange.h"

#include "TesselAsn/key_transport.h"
#include "tls/csp_keys.h"
#include "tls/public_key_blob.h"
#include "tls/record_output.h"

namespace {

// The algorithms that go with a certificate's key.
struct KeyFamily {
  ALG_ID certified;
  ALG_ID exchange;
  ALG_ID ephemeral;
};

constexpr KeyFamily KEY_FAMILIES[] = {
    {ALGID_GOST_SIGNATURE, ALGID_GOST_EXCHANGE, ALGID_EPHEMERAL_EXCHANGE},
    {ALGID_GOST_2001_SIGNATURE, ALGID_GOST_2001_EXCHANGE, ALGID_EPHEMERAL_2001_EXCHANGE},
};

struct RecipientKey {
  const KeyFamily& family;
  const GostPublicKeyParams& sets;
};

// Leaves `key` empty if the client's own key cannot meet the recipient's.
bool find_static_key(const TlsContext& context, const RecipientKey& recipient, CspKey& key) {
  const TlsCredential& credential = tls_credential_of(context);
  if (!context.handshake.certificate_requested || !credential.certificate ||
      credential.binding.key_spec != AT_KEYEXCHANGE) {
    return true;
  }
  CspKey own = tls_csp_get_user_key(credential.binding);
  if (!own) return true;

  ALG_ID algorithm = 0;
  MutableBytes room = mutable_bytes_of(algorithm);
  const Asn<ASN1_OBJECT> key_set = tls_csp_get_key_param_oid(own, KP_KEY_PARAM_SET);
  const Asn<ASN1_OBJECT> hash_set = tls_csp_get_key_param_oid(own, KP_HASH_PARAM_SET);
  if (!key_set || !hash_set || !tls_csp_get_key_param(own, KP_ALGID, room)) return false;

  if ((algorithm == recipient.family.exchange || algorithm == recipient.family.certified) &&
      OBJ_cmp(key_set.get(), recipient.sets.publicKeyParamSet) == 0 &&
      OBJ_cmp(hash_set.get(), recipient.sets.digestParamSet) == 0) {
    key = std::move(own);
  }
  return true;
}

// The private value is drawn last, when the parameters are the recipient's.
CspKey make_ephemeral_key(const CspBinding& binding, const RecipientKey& recipient) {
  CspKey key = tls_csp_gen_key(binding, recipient.family.ephemeral, CRYPT_EXPORTABLE | CRYPT_PREGEN);
  const bool made = tls_csp_set_key_param_oid(key, KP_KEY_PARAM_SET, *recipient.sets.publicKeyParamSet) &&
                    tls_csp_set_key_param_oid(key, KP_HASH_PARAM_SET, *recipient.sets.digestParamSet) &&
                    tls_csp_set_key_param(key, KP_X, nullptr);
  return made ? std::move(key) : CspKey();
}

// The client's side of the agreement. An ephemeral key goes into the transport's parameters.
CspKey choose_own_key(const TlsContext& context, const CERT_PUBLIC_KEY_INFO& info,
                      GostTransportParams& parameters) {
  const Asn<GostPublicKeyParams> sets = asn_decode<GostPublicKeyParams>(tls_pubkey_parameters(info));
  const KeyFamily* family =
      std::ranges::find(KEY_FAMILIES, tls_oid_to_algid(info.Algorithm.pszObjId), &KeyFamily::certified);
  if (!sets || family == std::end(KEY_FAMILIES)) return {};

  const RecipientKey recipient = {*family, *sets};
  CspKey key;
  if (!find_static_key(context, recipient, key) || key) return key;
  key = make_ephemeral_key(tls_binding_of(context), recipient);
  return asn_set(parameters.ephemeralPublicKey, tls_csp_export_pubkey(key)) ? std::move(key) : CspKey();
}

bool switch_to_wrapping(const CspKey& agreed_key) {
  return tls_csp_set_key_param(agreed_key, KP_ALGID, &ALGID_WRAP_PLAIN);
}

bool tls_client_build_key_transport(const TlsContext& context, const CERT_CONTEXT& recipient,
                                    GostKeyTransport& transport) {
  if (!asn_set(transport.transportParameters, asn_new<GostTransportParams>())) return false;
  GostTransportParams& parameters = *transport.transportParameters;
  const CERT_PUBLIC_KEY_INFO& info = recipient.pCertInfo->SubjectPublicKeyInfo;
  const CspKey own_key = choose_own_key(context, info, parameters);
  if (!own_key) return false;

  const CspKey agreed_key = tls_csp_import_pubkey_info(tls_binding_of(context), info, own_key);
  WrappedKeyBlob blob{};
  MutableBytes exported = mutable_bytes_of(blob);
  return switch_to_wrapping(agreed_key) &&
         asn_set(parameters.encryptionParamSet, tls_csp_get_key_param_oid(agreed_key, KP_CIPHER_PARAM_SET)) &&
         tls_csp_export_key(context.session->master_key, agreed_key, SIMPLEBLOB, exported) &&
         exported.size() == sizeof blob && asn_bytes_set(parameters.ukm, blob.ukm) &&
         asn_bytes_set(transport.sessionEncryptedKey->encryptedKey, blob.encrypted_key) &&
         asn_bytes_set(transport.sessionEncryptedKey->macKey, blob.mac);
}

bool add_proxy_transports(const TlsContext& context, MultiKeyTransport& transports) {
  return tls_store_walk(context.session->proxies.get(), [&](const CERT_CONTEXT& proxy) {
    Asn<RecipientKeyTransport> item = asn_new<RecipientKeyTransport>();
    return item && tls_client_build_key_transport(context, proxy, *item->keyTransport) &&
           asn_bytes_set(item->recipientCertificate, tls_certificate_der(proxy)) &&
           asn_stack_append(transports.recipients, std::move(item));
  });
}

bool copy_exactly(MutableBytes field, const ASN1_OCTET_STRING* string) {
  ByteReader in(asn_bytes(string));
  return in.bytes(field) && in.empty();
}

// Without an ephemeral key the client's side is its certificate, and only its owner can then finish.
CspKey agree_with_client(const TlsContext& context, const GostTransportParams& parameters) {
  const CspBinding& binding = tls_binding_of(context);
  const CspKey own_key = tls_csp_get_user_key(binding);
  if (!own_key) return {};
  if (parameters.ephemeralPublicKey) {
    return tls_csp_import_x509_pubkey(binding, *parameters.ephemeralPublicKey, own_key);
  }
  const CertContext& client = context.session->peer_certificate;
  return client ? tls_csp_import_pubkey_info(binding, client->pCertInfo->SubjectPublicKeyInfo, own_key)
                : CspKey();
}

bool open_key_transport(TlsContext& context, const GostKeyTransport& transport) {
  const GostTransportParams* parameters = transport.transportParameters;
  WrappedKeyBlob blob = {{SIMPLEBLOB, 0, 0, CALG_TLS1_MASTER}, ALGID_GOST_CIPHER};
  if (!parameters || !copy_exactly(blob.ukm, parameters->ukm) ||
      !copy_exactly(blob.encrypted_key, transport.sessionEncryptedKey->encryptedKey) ||
      !copy_exactly(blob.mac, transport.sessionEncryptedKey->macKey)) {
    return false;
  }

  const CspKey agreed_key = agree_with_client(context, *parameters);
  if (!switch_to_wrapping(agreed_key) ||
      !tls_csp_set_key_param_oid(agreed_key, KP_CIPHER_PARAM_SET, *parameters->encryptionParamSet) ||
      !tls_csp_set_key_param(agreed_key, KP_IV, blob.ukm.data())) {
    return false;
  }
  context.handshake.static_agreement = !parameters->ephemeralPublicKey;
  context.session->master_key = tls_csp_import_key(tls_binding_of(context), bytes_of(blob), agreed_key);
  return static_cast<bool>(context.session->master_key);
}

}  // namespace

bool tls_write_key_exchange(TlsContext& context) {
  TlsSession& session = *context.session;
  session.master_key = tls_csp_gen_key(tls_binding_of(context), CALG_TLS1_MASTER, CRYPT_EXPORTABLE);
  const Asn<MultiKeyTransport> transports = asn_new<MultiKeyTransport>();
  if (!session.master_key || !transports) return false;

  GostKeyTransport& for_server = *transports->keyTransport;
  if (!tls_client_build_key_transport(context, *session.peer_certificate, for_server)) return false;
  context.handshake.static_agreement = !for_server.transportParameters->ephemeralPublicKey;

  const bool server_only = context.handshake.suite == SUITE_21;
  if (!server_only && !add_proxy_transports(context, *transports)) return false;
  return tls_build_handshake_message(context, CLIENT_KEY_EXCHANGE, [&](ByteWriter& out) {
    return server_only ? asn_write(out, for_server) : asn_write(out, *transports);
  });
}

bool tls_read_key_exchange(TlsContext& context, Bytes body) {
  if (context.handshake.suite == SUITE_21) {
    const Asn<GostKeyTransport> transport = asn_decode<GostKeyTransport>(body);
    return transport && open_key_transport(context, *transport);
  }
  const Asn<MultiKeyTransport> transports = asn_decode<MultiKeyTransport>(body);
  return transports && open_key_transport(context, *transports->keyTransport);
}
