#include "tls/handshake.h"

#include "tls/key_schedule.h"
#include "tls/record_output.h"

namespace {

bool finishes_first(const TlsContext& context) {
  return context.handshake.resumed == (context.side == TlsSide::SERVER);
}

SECURITY_STATUS send_finished(TlsContext& context) {
  if (!tls_send_finished(context)) return SEC_E_INTERNAL_ERROR;
  if (finishes_first(context)) {
    context.state = TlsState::READ_FINISHED;
    return SEC_I_CONTINUE_NEEDED;
  }
  tls_handshake_complete(context);
  return SEC_E_OK;
}

SECURITY_STATUS tls_read_finished(TlsContext& context, Bytes body) {
  if (const SECURITY_STATUS status = tls_check_finished(context, body); status != SEC_E_OK) return status;
  // Whatever came behind it would be taken for the beginning of the next handshake.
  if (!context.handshake_input.empty()) return SEC_E_ILLEGAL_MESSAGE;
  if (!finishes_first(context)) return tls_go_to(context, TlsState::SEND_CHANGE_CIPHER_SPEC);
  tls_handshake_complete(context);
  return SEC_E_OK;
}

}  // namespace

SECURITY_STATUS tls_receive(TlsContext& context, HandshakeType type, TlsMessageHandler handle,
                            std::optional<TlsState> otherwise) {
  TlsMessageBuffer body;
  const SECURITY_STATUS status = tls_read_handshake_message(context, type, body);
  if (status == CRYPT_E_INVALID_MSG_TYPE && otherwise) return tls_go_to(context, *otherwise);
  return status == SEC_E_OK ? handle(context, body.bytes()) : status;
}

bool tls_fill_hello_random(const TlsContext& context, TlsRandom& random) {
  const uint32_t big_endian_time = __builtin_bswap32(static_cast<uint32_t>(std::time(nullptr)));
  copy_bytes(random, bytes_of(big_endian_time));
  return tls_csp_gen_random(tls_binding_of(context), MutableBytes(random).subspan(sizeof big_endian_time));
}

SECURITY_STATUS tls_run_closing_state(TlsContext& context) {
  switch (context.state) {
    case TlsState::SEND_CHANGE_CIPHER_SPEC:
      return tls_go_to_if(tls_send_change_cipher_spec(context), context, TlsState::SEND_FINISHED);
    case TlsState::SEND_FINISHED: return send_finished(context);
    case TlsState::READ_FINISHED: return tls_receive(context, FINISHED, tls_read_finished);
    default: return SEC_E_INTERNAL_ERROR;
  }
}

SECURITY_STATUS tls_run_states(TlsContext& context, SECURITY_STATUS (*run_state)(TlsContext& context)) {
  SECURITY_STATUS status = SEC_E_OK;
  while (status == SEC_E_OK && context.state != TlsState::COMPLETE) status = run_state(context);
  return tls_context_note(context, status);
}
