// The client's states, in the order in which it passes them.
#include "tls/certificate_messages.h"
#include "tls/client_hello.h"
#include "tls/handshake.h"
#include "tls/key_exchange.h"
#include "tls/key_schedule.h"
#include "tls/proxies.h"
#include "tls/record_output.h"
#include "tls/renegotiation.h"

namespace {

using enum TlsState;

constexpr SECURITY_STATUS HANDSHAKE_ALREADY_COMPLETE = -1;
constexpr CipherSuite OFFERED_SUITES[] = {SUITE_21, SUITE_31};

// Input at the very beginning is a ClientHello that the platform's provider has built and sent.
SECURITY_STATUS start(TlsContext& context) {
  const TlsState next = context.input ? CLIENT_ADOPT_HELLO : CLIENT_SEND_HELLO;
  return tls_go_to_if(tls_start_handshake_hash(context), context, next);
}

SECURITY_STATUS adopt_hello(TlsContext& context) {
  ClientHello hello;
  const SECURITY_STATUS status = tls_read_client_hello(context, hello);
  if (status != SEC_E_OK) return status;
  tls_renegotiation_note_client_offer(context, hello.signals_renegotiation());
  return tls_go_to(context, CLIENT_READ_SERVER_HELLO);
}

SECURITY_STATUS tls_client_send_hello(TlsContext& context) {
  const TlsSession& session = *context.session;
  const Bytes session_id = tls_session_in_cache(session) ? tls_session_id(session) : Bytes();
  const bool signals = tls_renegotiation_client_signals(context);
  tls_renegotiation_note_client_offer(context, signals);
  const auto build = [&](ByteWriter& out) {
    out.u16(TLS_VERSION);
    out.bytes(context.handshake.client_random);
    out.u8_prefixed(session_id);
    out.u16(sizeof(CipherSuite) * (std::size(OFFERED_SUITES) + (signals ? 1 : 0)));
    for (const CipherSuite suite : OFFERED_SUITES) out.u16(suite);
    if (signals) out.u16(RENEGOTIATION_SIGNAL);
    out.u8_prefixed(bytes_of(COMPRESSION_NONE));
    tls_renegotiation_write_client_extensions(context, out);
    return true;
  };
  const bool queued = tls_fill_hello_random(context, context.handshake.client_random) &&
                      tls_build_handshake_message(context, CLIENT_HELLO, build);
  return tls_go_to_if(queued, context, CLIENT_READ_SERVER_HELLO);
}

SECURITY_STATUS tls_client_read_server_hello(TlsContext& context, Bytes body) {
  TlsHandshake& handshake = context.handshake;
  ByteReader in(body);
  uint16_t version = 0;
  Bytes id;
  uint16_t suite = 0;
  uint8_t compression = 0;
  HelloExtensions extensions;
  if (!in.u16(version) || !in.bytes(handshake.server_random) || !in.u8_prefixed(id) || !in.u16(suite) ||
      version != TLS_VERSION || (suite != SUITE_21 && suite != SUITE_31)) {
    return SEC_E_ILLEGAL_MESSAGE;
  }
  context.server_choice = TlsServerChoice::THIS_ENGINE;
  if (id.size() > MAX_SESSION_ID_SIZE || !in.u8(compression) || compression != COMPRESSION_NONE ||
      !tls_read_hello_extensions(in.rest(), extensions)) {
    return SEC_E_ILLEGAL_MESSAGE;
  }
  if (const SECURITY_STATUS status = tls_renegotiation_check_server_hello(context, extensions);
      status != SEC_E_OK) {
    return status;
  }
  handshake.suite = static_cast<CipherSuite>(suite);

  if (context.session->cached) {
    handshake.resumed = std::ranges::equal(id, tls_session_id(*context.session));
    if (handshake.resumed) return tls_go_to(context, READ_FINISHED);
    if (!tls_context_renew_session(context)) return SEC_E_INTERNAL_ERROR;
  }
  copy_bytes(context.session->id, id);
  context.session->id_size = id.size();
  return tls_go_to(context, CLIENT_READ_CERTIFICATE);
}

SECURITY_STATUS tls_client_read_certificate(TlsContext& context, Bytes body) {
  CertContext certificate;
  SECURITY_STATUS status = tls_read_certificate_message(context.handshake.suite, body, certificate);
  if (status != SEC_E_OK) return status;
  if (!certificate) return SEC_E_CERT_UNKNOWN;
  status = tls_verify_server_certificate(*certificate, context.server_name.get());
  if (status != SEC_E_OK) return status;

  TlsSession& session = *context.session;
  session.peer_certificate = std::move(certificate);
  session.proxies = tls_memory_store();
  if (!session.proxies) return SEC_E_INTERNAL_ERROR;
  tls_store_walk(session.credential->proxies.get(), [&](const CERT_CONTEXT& proxy) {
    tls_proxy_add(session.proxies.get(), proxy);
    return true;
  });
  return tls_go_to(context, CLIENT_READ_SERVER_KEY_EXCHANGE);
}

SECURITY_STATUS tls_client_read_server_key_exchange(TlsContext& context, Bytes body) {
  const SECURITY_STATUS status = tls_read_proxy_list(*context.session, body);
  return status == SEC_E_OK ? tls_go_to(context, CLIENT_READ_CERTIFICATE_REQUEST) : status;
}

SECURITY_STATUS tls_client_read_certificate_request(TlsContext& context, Bytes body) {
  ByteReader in(body);
  Bytes certificate_types;
  Bytes names;
  if (!in.u8_prefixed(certificate_types) || !in.u16_prefixed(names) || !in.empty()) {
    return SEC_E_ILLEGAL_MESSAGE;
  }
  const SECURITY_STATUS status = tls_issuer_list_read(names, context.session->issuers);
  if (status != SEC_E_OK) return status;
  context.handshake.certificate_requested = true;
  return tls_go_to(context, CLIENT_READ_SERVER_HELLO_DONE);
}

// The caller gets one chance to come back with a certificate.
SECURITY_STATUS tls_client_read_server_hello_done(TlsContext& context, Bytes body) {
  if (!body.empty()) return SEC_E_ILLEGAL_MESSAGE;
  context.state = CLIENT_SEND_KEY_EXCHANGE;
  const bool lacks_certificate =
      context.handshake.certificate_requested && !tls_credential_of(context).certificate;
  return lacks_certificate && !context.use_supplied_credentials ? SEC_I_INCOMPLETE_CREDENTIALS : SEC_E_OK;
}

bool send_certificate_verify(TlsContext& context) {
  std::array<uint8_t, GOST_SIGNATURE_SIZE> signature{};
  const CspHash copy = tls_handshake_hash_to_sign(context);
  return copy && tls_csp_sign_hash(copy, signature) &&
         tls_write_handshake_message(context, CERTIFICATE_VERIFY, signature);
}

SECURITY_STATUS tls_client_send_key_exchange(TlsContext& context) {
  const TlsHandshake& handshake = context.handshake;
  if (handshake.certificate_requested && !tls_write_certificate_message(context)) return SEC_E_INTERNAL_ERROR;
  if (!tls_write_key_exchange(context) || !tls_derive_master_secret(context)) return SEC_E_INTERNAL_ERROR;

  // A static agreement has proved the key already.
  const bool must_sign = handshake.certificate_requested && tls_credential_of(context).certificate &&
                         !handshake.static_agreement;
  return tls_go_to_if(!must_sign || send_certificate_verify(context), context, SEND_CHANGE_CIPHER_SPEC);
}

SECURITY_STATUS run_state(TlsContext& context) {
  switch (context.state) {
    case START:
    case CLIENT_RESTART: return start(context);
    case CLIENT_ADOPT_HELLO: return adopt_hello(context);
    case CLIENT_SEND_HELLO: return tls_client_send_hello(context);
    case CLIENT_READ_SERVER_HELLO: return tls_receive(context, SERVER_HELLO, tls_client_read_server_hello);
    case CLIENT_READ_CERTIFICATE: return tls_receive(context, CERTIFICATE, tls_client_read_certificate);
    case CLIENT_READ_SERVER_KEY_EXCHANGE:
      return tls_receive(context, SERVER_KEY_EXCHANGE, tls_client_read_server_key_exchange,
                         CLIENT_READ_CERTIFICATE_REQUEST);
    case CLIENT_READ_CERTIFICATE_REQUEST:
      return tls_receive(context, CERTIFICATE_REQUEST, tls_client_read_certificate_request,
                         CLIENT_READ_SERVER_HELLO_DONE);
    case CLIENT_READ_SERVER_HELLO_DONE:
      return tls_receive(context, SERVER_HELLO_DONE, tls_client_read_server_hello_done);
    case CLIENT_SEND_KEY_EXCHANGE: return tls_client_send_key_exchange(context);
    default: return tls_run_closing_state(context);
  }
}

}  // namespace

SECURITY_STATUS tls_client_step(TlsContext& context) {
  // These two are the caller's mistakes, and leave the connection as it is.
  if (context.state == COMPLETE) return HANDSHAKE_ALREADY_COMPLETE;
  if (context.state == CLIENT_RESTART && context.input) return SEC_E_ILLEGAL_MESSAGE;
  const SECURITY_STATUS status = tls_run_states(context, run_state);
  // Whatever came before a hello with one of the suites, it was not an answer in this engine's terms.
  if (FAILED(status) && context.server_choice == TlsServerChoice::UNKNOWN) {
    context.server_choice = TlsServerChoice::ANOTHER_ENGINE;
  }
  return status;
}

SECURITY_STATUS tls_client_read_hello_request(TlsContext& context) {
  return tls_receive(context, HELLO_REQUEST, [](TlsContext& asked, Bytes body) {
    return body.empty() && asked.handshake_input.empty() ? SEC_E_OK : SEC_E_ILLEGAL_MESSAGE;
  });
}
