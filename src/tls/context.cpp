#include "tls/context.h"

#include "tls/renegotiation.h"

OwnedContext tls_context_new(TlsCredential& credential, TlsSide side, const char* target_name) {
  OwnedContext context(cryptmem_new<TlsContext>());
  if (!context) return nullptr;
  context->side = side;
  GetSystemTimeAsFileTime(&context->created);
  if (target_name) context->session = tls_session_lookup(credential, target_name, std::time(nullptr));
  if (!context->session) context->session = tls_session_new(credential, target_name);
  return context->session ? std::move(context) : nullptr;
}

bool tls_context_renew_session(TlsContext& context) {
  SessionRef fresh = tls_session_new(tls_credential_of(context), context.session->target_name.get());
  if (!fresh) return false;
  context.session = std::move(fresh);
  return true;
}

bool tls_context_replace_credential(TlsContext& context, TlsCredential& credential) {
  TlsSession& session = *context.session;
  // A session that has its master key is tied to the provider context that holds it.
  if (session.credential->certificate || !credential.certificate || session.master_key) return false;
  context.replaced_credential = std::exchange(session.credential, tls_credential_share(credential));
  return true;
}

bool tls_context_carries_data(const TlsContext& context) {
  return context.established && !context.handshake.key_block;
}

const CERT_CONTEXT* tls_context_peer_certificate(const TlsContext& context) {
  const bool unproved = context.side == TlsSide::SERVER && context.state != TlsState::COMPLETE;
  return unproved ? nullptr : context.session->peer_certificate.get();
}

SECURITY_STATUS tls_context_note(TlsContext& context, SECURITY_STATUS status) {
  if (FAILED(status)) context.failure = status;
  return status;
}

void tls_handshake_complete(TlsContext& context) {
  context.state = TlsState::COMPLETE;
  tls_renegotiation_note_finished(context);
  context.established = true;
  context.handshake.key_block = {};
  // A client could never find a session without a name again. A server on the same credential would, by its
  // id, and take the other server's certificate for a client's.
  if (context.side == TlsSide::SERVER || context.session->target_name) {
    tls_session_cache(*context.session, std::time(nullptr));
  }
}
