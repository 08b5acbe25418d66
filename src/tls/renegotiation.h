// The binding of each handshake on a connection to the one before it, as RFC 5746 has it.
//
// Each end signals in its first hello that it knows the binding: a client by the signalling suite, a server
// by an empty renegotiation_info extension, which it sends only to a client that signalled. Where both have,
// every later hello carries the Finished values of the handshake before it in that extension, and a
// renegotiation without them is refused: its hellos cannot be those of the ends that began the connection.
// With a peer that has not signalled, renegotiation stays as unbound as TLS 1.0 has it, and a hello that
// signals in such a renegotiation is refused, since the peer that began the connection would have signalled
// in its first one.
#pragma once

#include "support/byte_stream.h"
#include "tls/context.h"

// Not a suite: in a client's list it says that the client knows the binding.
constexpr uint16_t RENEGOTIATION_SIGNAL = 0x00FF;

// The extensions that may end a hello. The binding is the only one that this engine knows.
struct HelloExtensions {
  std::optional<Bytes> renegotiation_info;  // what it holds: the Finished values of the handshake before
  bool others;                              // of any other type
};

// Reads what follows a server's compression method: nothing, or a list of extensions that fills it. False if
// it is malformed, or has the binding twice.
[[nodiscard]] bool tls_read_hello_extensions(Bytes tail, HelloExtensions& extensions);
// The same for a client's hello, after whose compression methods TLS 1.0 has a server ignore whatever comes:
// what is not a list of extensions counts as none. Within a list, a malformed or repeated binding still makes
// it false.
[[nodiscard]] bool tls_read_client_hello_extensions(Bytes tail, HelloExtensions& extensions);

// A client's side, as RFC 5746 has every hello of a renegotiation signal. The signalling suite goes into its
// first hello and into each hello of an unbound renegotiation, also where the connection began with an
// adopted hello that did not signal (this engine's server then refuses the renegotiation, as the RFC asks);
// the extension goes into the hellos of a bound renegotiation.
bool tls_renegotiation_client_signals(const TlsContext& context);
void tls_renegotiation_write_client_extensions(const TlsContext& context, ByteWriter& out);
// Notes whether a first hello signalled, the engine's own or one that it adopted.
void tls_renegotiation_note_client_offer(TlsContext& context, bool signalled);
SECURITY_STATUS tls_renegotiation_check_server_hello(TlsContext& context, const HelloExtensions& extensions);

// A server's side.
SECURITY_STATUS tls_renegotiation_check_client_hello(TlsContext& context, bool signalling_suite,
                                                     const std::optional<Bytes>& renegotiation_info);
void tls_renegotiation_write_server_extensions(const TlsContext& context, ByteWriter& out);

// At the end of each handshake, for the next one to be bound to.
void tls_renegotiation_note_finished(TlsContext& context);
