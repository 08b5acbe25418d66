// The handshake's state machines. Each state has a function that does its work and names the next state.
//
// SEC_E_OK from such a function means that the machine goes on. Anything else ends the call: a failure, or
// SEC_I_CONTINUE_NEEDED when the peer must speak first.
#pragma once

#include "tls/record_input.h"

// Run the machine on the context's input record, if there is one, and leave what is to be sent pending.
// SEC_E_OK means that the handshake is complete.
SECURITY_STATUS tls_client_step(TlsContext& context);
SECURITY_STATUS tls_server_step(TlsContext& context);

// Takes an empty HelloRequest, with nothing behind it, from the input record.
SECURITY_STATUS tls_client_read_hello_request(TlsContext& context);

// The rest is what the two machines share.

inline SECURITY_STATUS tls_go_to(TlsContext& context, TlsState next) {
  context.state = next;
  return SEC_E_OK;
}

// For work that only memory or the provider can fail.
inline SECURITY_STATUS tls_go_to_if(bool done, TlsContext& context, TlsState next) {
  return done ? tls_go_to(context, next) : SEC_E_INTERNAL_ERROR;
}

using TlsMessageHandler = SECURITY_STATUS (*)(TlsContext& context, Bytes body);

// A state that waits for a message. For one that may be missing, `otherwise` is the state to go on with.
SECURITY_STATUS tls_receive(TlsContext& context, HandshakeType type, TlsMessageHandler handle,
                            std::optional<TlsState> otherwise = std::nullopt);

// The time, then bytes from the provider.
bool tls_fill_hello_random(const TlsContext& context, TlsRandom& random);

// The states from SEND_CHANGE_CIPHER_SPEC on. The client finishes first, unless the session is resumed.
SECURITY_STATUS tls_run_closing_state(TlsContext& context);

SECURITY_STATUS tls_run_states(TlsContext& context, SECURITY_STATUS (*run_state)(TlsContext& context));
