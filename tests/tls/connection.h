// Two ends of the own engine, and the place between them from which a test watches or interferes.
#pragma once

#include <functional>
#include <optional>

#include <gmock/gmock.h>

#include "TesselAsn/stack.h"
#include "support/provider_operations.h"
#include "tests/support/tls_cast.h"
#include "tests/tls/wire.h"

// The own engine without the dispatcher, so that a client without certificate sends its own hello.
const SecurityFunctionTableA& own_engine();

enum class ClientAuth {
  NONE,
  DECLINED,  // asked for, but the client has no certificate
  STATIC,
  SIGNING,
  LATE_STATIC,  // the certificate comes after SEC_I_INCOMPLETE_CREDENTIALS
  LATE_SIGNING,
};

// The credentials of both sides, and with them their sessions.
struct Parties {
  explicit Parties(ClientAuth auth = ClientAuth::NONE, const CERT_CONTEXT* server_certificate = nullptr);
  void forget_sessions();

  ClientAuth auth;
  SspiCredential server;
  SspiCredential client;
  std::optional<SspiCredential> late_client;
};

// The provider operations of a credential of the own engine, for a test that stands between it and its
// provider.
CspOperationTable& provider_operations(SspiCredential& credential);

// The authorities that a server's credential names in its CertificateRequest.
STACK_OF(X509_NAME) * issuers_of(SspiCredential& server);

// Gets each flight with its number, from 0 for the ClientHello, before it is delivered.
using Tamper = std::function<void(size_t number, wire::Flight& flight)>;

struct Connection {
  explicit Connection(Parties& parties) : Connection(parties, parties.client) {}
  Connection(Parties& parties, SspiCredential& client_credential, const char* name = SERVER_NAME);

  // Has the client adopt this hello instead of sending its own.
  Connection& adopt(const wire::Unit& hello);
  // Hands both ends a hello in the SSLv2 form, as though the client had sent it. Its flight stays empty.
  Connection& adopt_ssl2(Bytes hello);
  // Runs the first handshake as far as it goes. Unless there is tampering, records arrive as they were sent.
  Connection& run(const Tamper& tamper = nullptr, size_t piece = SIZE_MAX);
  // The same, with a change to one flight. A change that empties it stops the handshake there.
  Connection& run_changing(size_t number, const std::function<void(wire::Flight&)>& change);

  bool works() { return client.connected() && server.connected() && exchange_data(client, server); }
  bool resumed() const { return flights.at(1).at(1).type == wire::CHANGE; }

  SspiEnd client;
  SspiEnd server;
  std::vector<wire::Flight> flights;  // as they were sent
};

// Sends handshake bytes or alerts of the test's choosing under an end's keys, as a dishonest peer could.
ByteVector sealed_by(SspiEnd& end, wire::Content content, Bytes bytes);

// What a man in the middle does who passes another connection's handshake through one of his own, of which
// `end` is his side: he takes the protection of his connection off the records that come to him, or puts it
// on those that he passes on. Records behind a ChangeCipherSpec are the other connection's, and pass as they
// are.
ByteVector opened_by(SspiEnd& end, Bytes records);
ByteVector resealed_by(SspiEnd& end, Bytes records);

// Counts the blocks that the package's code takes from the heap, and can refuse one.
struct HeapWatch {
  HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  ~HeapWatch();

  static inline long allocations;
  static inline long live_blocks;
  static inline long allocations_until_failure;
};
