// One connection of the own engine. It is used by one thread at a time and has no lock.
#pragma once

#include <optional>

#include "tls/record_framing.h"
#include "tls/session.h"

enum class TlsSide { CLIENT, SERVER };

// What the handshake does next.
enum class TlsState {
  START,

  CLIENT_RESTART,  // the server has asked for another handshake
  CLIENT_ADOPT_HELLO,
  CLIENT_SEND_HELLO,
  CLIENT_READ_SERVER_HELLO,
  CLIENT_READ_CERTIFICATE,
  CLIENT_READ_SERVER_KEY_EXCHANGE,
  CLIENT_READ_CERTIFICATE_REQUEST,
  CLIENT_READ_SERVER_HELLO_DONE,
  CLIENT_SEND_KEY_EXCHANGE,

  SERVER_READ_CLIENT_HELLO,
  SERVER_SEND_HELLO,
  SERVER_SEND_FLIGHT,
  SERVER_READ_CERTIFICATE,
  SERVER_READ_KEY_EXCHANGE,
  SERVER_READ_CERTIFICATE_VERIFY,

  SEND_CHANGE_CIPHER_SPEC,
  SEND_FINISHED,
  READ_FINISHED,  // the peer's ChangeCipherSpec is accepted in this state and in no other
  COMPLETE,
};

// What a client has learnt of the engine that its server speaks. While the dispatcher has both engines on a
// connection, it goes by this.
enum class TlsServerChoice {
  UNKNOWN,         // the server's hello is not all there yet
  THIS_ENGINE,     // it has taken one of the suites
  ANOTHER_ENGINE,  // it has answered in a way that this engine cannot follow
};

// The protection of one direction; there is none until its first ChangeCipherSpec.
struct TlsRecordKeys {
  CspKey cipher;
  CspKey mac;
  uint64_t sequence_number;
};

// What belongs to one handshake. The next one starts with none of it.
struct TlsHandshake {
  CipherSuite suite;
  bool resumed;
  bool certificate_requested;  // of the client
  bool static_agreement;       // the client's certificate key, not an ephemeral one, met the server's
  TlsRandom client_random;
  TlsRandom server_random;
  CspHash hash;                // of the messages so far
  CspHash key_block;           // from the first ChangeCipherSpec to the end
  CspHash signed_hash;         // a copy of `hash` at the end of what a CertificateVerify covers
  FinishedValue own_finished;  // once it is sent
  std::optional<FinishedValue> peer_finished;  // what it must be, known from the peer's ChangeCipherSpec on
};

// What ties each handshake on a connection to the one before it.
struct TlsRenegotiation {
  bool offered;                   // the client's first hello signalled the binding
  bool bound;                     // both ends signalled it in the first handshake
  FinishedValue client_finished;  // of the last handshake
  FinishedValue server_finished;
};

struct TlsContext {
  // These two come first, to outlive the keys and hashes in their providers.
  SessionRef session;
  CredentialRef replaced_credential;  // the one without certificate that a client began with

  TlsSide side;
  TlsState state;
  FILETIME created;
  CryptMemory<wchar_t> server_name;  // that the server's certificate must have
  TlsHandshake handshake;
  TlsRecordKeys read;
  TlsRecordKeys write;

  TlsServerChoice server_choice;
  TlsRenegotiation renegotiation;
  bool established;         // a handshake has been completed
  bool closed;              // by the peer's alert
  SECURITY_STATUS failure;  // once a handshake or a record has failed, the answer to every further call

  // What the caller has asked for.
  bool shutdown;
  bool client_auth;
  bool use_supplied_credentials;

  std::optional<TlsRecord> input;  // the record of the current call, until it is read
  size_t consumed_input;           // that record's length, kept across SEC_I_INCOMPLETE_CREDENTIALS
  TlsMessageBuffer handshake_input;
  std::optional<uint8_t> alert_level;  // the first half of an alert

  TlsMessageBuffer pending;  // plaintext that is not in records yet
  ContentType pending_type;
  TlsMessageBuffer output;  // records for the caller
};

inline void tls_context_free(TlsContext* context) { cryptmem_delete(context); }
using OwnedContext = Owned<TlsContext, tls_context_free>;

// A client with a target name starts with the session that is cached for it, if there is one.
OwnedContext tls_context_new(TlsCredential& credential, TlsSide side, const char* target_name);

inline TlsCredential& tls_credential_of(const TlsContext& context) { return *context.session->credential; }
inline const CspBinding& tls_binding_of(const TlsContext& context) {
  return tls_credential_of(context).binding;
}

inline bool tls_handshake_hash_update(const TlsContext& context, Bytes messages) {
  return tls_csp_hash_data(context.handshake.hash, messages);
}

// Gives the context a fresh session for the same credential and target name.
bool tls_context_renew_session(TlsContext& context);

// Lets a client that has no certificate go on with a credential that has one.
bool tls_context_replace_credential(TlsContext& context, TlsCredential& credential);

// Whether the keys in use are those of a completed handshake.
bool tls_context_carries_data(const TlsContext& context);

// A client's certificate counts only when the handshake is complete. Until then the server has merely been
// shown it, or the id of a session that has it.
const CERT_CONTEXT* tls_context_peer_certificate(const TlsContext& context);

// Returns `status`, and remembers a failure. Going on after one would give the peer a second try.
SECURITY_STATUS tls_context_note(TlsContext& context, SECURITY_STATUS status);

void tls_handshake_complete(TlsContext& context);
