// The server's states, in the order in which it passes them.
#include "tls/certificate_messages.h"
#include "tls/client_hello.h"
#include "tls/csp_keys.h"
#include "tls/handshake.h"
#include "tls/key_exchange.h"
#include "tls/key_schedule.h"
#include "tls/record_output.h"
#include "tls/renegotiation.h"

namespace {

using enum TlsState;

constexpr uint8_t CERTIFICATE_TYPE_GOST = 21;

// A client that asks for an unknown session gets no new id, and so no session to come back to.
bool choose_session(TlsContext& context, Bytes wanted_id) {
  if (wanted_id.empty()) {
    context.session->id_size = MAX_SESSION_ID_SIZE;
    return tls_csp_gen_random(tls_binding_of(context), context.session->id);
  }
  if (SessionRef cached = tls_session_lookup(tls_credential_of(context), wanted_id, std::time(nullptr))) {
    context.session = std::move(cached);
    context.handshake.resumed = true;
  }
  return true;
}

SECURITY_STATUS tls_server_read_client_hello(TlsContext& context) {
  ClientHello hello;
  SECURITY_STATUS status = tls_read_client_hello(context, hello);
  if (status == SEC_E_OK) {
    status = tls_renegotiation_check_client_hello(context, hello.signalling_suite, hello.renegotiation_info);
  }
  if (status != SEC_E_OK) return status;
  // Also for a hello that offers neither suite: that is how one looks which a client has adopted.
  context.handshake.suite = hello.offers_suite_31 ? SUITE_31 : SUITE_21;
  return tls_go_to_if(choose_session(context, hello.session_id), context, SERVER_SEND_HELLO);
}

SECURITY_STATUS tls_server_send_hello(TlsContext& context) {
  TlsHandshake& handshake = context.handshake;
  const auto build = [&](ByteWriter& out) {
    out.u16(TLS_VERSION);
    out.bytes(handshake.server_random);
    out.u8_prefixed(tls_session_id(*context.session));
    out.u16(handshake.suite);
    out.u8(COMPRESSION_NONE);
    tls_renegotiation_write_server_extensions(context, out);
    return true;
  };
  const bool queued = tls_fill_hello_random(context, handshake.server_random) &&
                      tls_build_handshake_message(context, SERVER_HELLO, build);
  return tls_go_to_if(queued, context, handshake.resumed ? SEND_CHANGE_CIPHER_SPEC : SERVER_SEND_FLIGHT);
}

bool send_certificate_request(TlsContext& context) {
  const AsnNameStack& issuers = tls_credential_of(context).issuers;
  ByteWriter names;
  return tls_issuer_list_write(names, issuers) &&
         tls_build_handshake_message(context, CERTIFICATE_REQUEST, [&](ByteWriter& out) {
           out.u8_prefixed(bytes_of(CERTIFICATE_TYPE_GOST));
           out.u16(names.size());
           return tls_issuer_list_write(out, issuers);
         });
}

SECURITY_STATUS tls_server_send_flight(TlsContext& context) {
  // From here on the handshake goes by what the client was told, whatever later calls ask for.
  TlsHandshake& handshake = context.handshake;
  handshake.certificate_requested = context.client_auth;

  if (!tls_write_certificate_message(context) ||
      (handshake.suite == SUITE_31 && !tls_write_proxy_list(context)) ||
      (handshake.certificate_requested && !send_certificate_request(context)) ||
      !tls_write_handshake_message(context, SERVER_HELLO_DONE, {})) {
    return SEC_E_INTERNAL_ERROR;
  }
  context.state = handshake.certificate_requested ? SERVER_READ_CERTIFICATE : SERVER_READ_KEY_EXCHANGE;
  return SEC_I_CONTINUE_NEEDED;
}

// A client may decline. The caller learns that from the missing ASC_RET_MUTUAL_AUTH.
SECURITY_STATUS tls_server_read_certificate(TlsContext& context, Bytes body) {
  CertContext certificate;
  SECURITY_STATUS status = tls_read_certificate_message(context.handshake.suite, body, certificate);
  if (status == SEC_E_OK && certificate) status = tls_verify_client_certificate(*certificate);
  if (status != SEC_E_OK) return status;
  context.session->peer_certificate = std::move(certificate);
  return tls_go_to(context, SERVER_READ_KEY_EXCHANGE);
}

SECURITY_STATUS tls_server_read_key_exchange(TlsContext& context, Bytes body) {
  if (!tls_read_key_exchange(context, body) || !tls_derive_master_secret(context)) {
    return SEC_E_INTERNAL_ERROR;
  }
  if (!context.session->peer_certificate || context.handshake.static_agreement) {
    return tls_go_to(context, READ_FINISHED);
  }
  context.handshake.signed_hash = tls_handshake_hash_to_sign(context);
  return tls_go_to_if(static_cast<bool>(context.handshake.signed_hash), context,
                      SERVER_READ_CERTIFICATE_VERIFY);
}

// The signature is bare, or behind its length as RFC 2246 has it.
SECURITY_STATUS tls_server_read_certificate_verify(TlsContext& context, Bytes body) {
  Bytes signature = body;
  if (body.size() != GOST_SIGNATURE_SIZE) {
    ByteReader in(body);
    if (!in.u16_prefixed(signature) || !in.empty() || signature.size() != GOST_SIGNATURE_SIZE) {
      return SEC_E_INTERNAL_ERROR;
    }
  }
  const CERT_PUBLIC_KEY_INFO& client_key = context.session->peer_certificate->pCertInfo->SubjectPublicKeyInfo;
  const CspKey public_key = tls_csp_import_pubkey_info(tls_binding_of(context), client_key, {});
  const CspHash hash = std::move(context.handshake.signed_hash);
  if (!public_key || !hash) return SEC_E_INTERNAL_ERROR;
  if (!tls_csp_verify_signature(hash, signature, public_key)) return SEC_E_MESSAGE_ALTERED;
  return tls_go_to(context, READ_FINISHED);
}

SECURITY_STATUS run_state(TlsContext& context) {
  switch (context.state) {
    case START: return tls_go_to_if(tls_start_handshake_hash(context), context, SERVER_READ_CLIENT_HELLO);
    case SERVER_READ_CLIENT_HELLO: return tls_server_read_client_hello(context);
    case SERVER_SEND_HELLO: return tls_server_send_hello(context);
    case SERVER_SEND_FLIGHT: return tls_server_send_flight(context);
    case SERVER_READ_CERTIFICATE: return tls_receive(context, CERTIFICATE, tls_server_read_certificate);
    case SERVER_READ_KEY_EXCHANGE:
      return tls_receive(context, CLIENT_KEY_EXCHANGE, tls_server_read_key_exchange);
    case SERVER_READ_CERTIFICATE_VERIFY:
      return tls_receive(context, CERTIFICATE_VERIFY, tls_server_read_certificate_verify);
    default: return tls_run_closing_state(context);
  }
}

// The connection carries on until the client's hello reaches DecryptMessage.
SECURITY_STATUS tls_server_send_hello_request(TlsContext& context) {
  return tls_write_handshake_message(context, HELLO_REQUEST, {}) ? SEC_E_OK : SEC_E_INTERNAL_ERROR;
}

}  // namespace

SECURITY_STATUS tls_server_step(TlsContext& context) {
  return context.state == COMPLETE ? tls_server_send_hello_request(context)
                                   : tls_run_states(context, run_state);
}
