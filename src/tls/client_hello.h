// Reading a ClientHello, in TLS form or in the SSLv2 form of RFC 2246, appendix E.
#pragma once

#include "tls/context.h"

// What the engine uses of it. Compression methods, extensions other than the renegotiation binding, and a
// tail that is not a list of extensions are passed over.
struct ClientHello {
  TlsMessageBuffer storage;
  Bytes session_id;
  bool offers_suite_31 = false;
  bool signalling_suite = false;  // of the renegotiation binding
  std::optional<Bytes> renegotiation_info;

  bool signals_renegotiation() const { return signalling_suite || renegotiation_info; }
};

// The client random goes into the context's handshake, and the message into its hash.
SECURITY_STATUS tls_read_client_hello(TlsContext& context, ClientHello& hello);
