// Peers, and strangers on the path, that try to get round a check.
#include "tests/support/process.h"
#include "tests/tls/connection.h"
#include "tls/proxies.h"

// After the platform's headers, some of whose macros it removes.
#include <openssl/evp.h>

namespace {

using namespace wire;
using enum ClientAuth;
using std::chrono::days;

const Unit CHANGE_UNIT = {CHANGE, record(CIPHER_CHANGE, from_hex("01"))};

Certificate issue(CertificateOrder order, const Certificate& issuer = tls_cast().root) {
  order.container = SERVER_NAME;
  return certificate_issue(order, *issuer);
}

const Certificate& untrusted_root() {
  static const Certificate root =
      certificate_make_root({.name = "Stranger", .container = "Signing", .key_spec = AT_SIGNATURE});
  return root;
}

// What the receiver says when this message replaces the Certificate of a flight.
SECURITY_STATUS verdict_on(const Unit& certificates, size_t flight_number) {
  Parties parties(STATIC);
  Connection connection(parties);
  connection.run([&](size_t number, Flight& flight) {
    if (number > flight_number) flight.clear();
    if (number != flight_number) return;
    find(flight, CERTIFICATE) = certificates;
    while (flight.back().type != CERTIFICATE) flight.pop_back();
  });
  return flight_number == 1 ? connection.client.status : connection.server.status;
}

TEST(TlsCertificates, ABadOneFailsOnEitherSideAndMakesNoCredential) {
  ByteVector forged = der_of(issue({.name = SERVER_NAME}));
  forged[forged.size() - 40] ^= 1;
  for (const size_t flight : {1, 2}) {
    EXPECT_EQ(verdict_on(certificate_list({forged}), flight), TRUST_E_CERT_SIGNATURE);
  }

  const Certificate no_authority = issue({.name = "Leaf"});
  const std::pair<Certificate, SECURITY_STATUS> cases[] = {
      {issue({.name = SERVER_NAME}, untrusted_root()), SEC_E_UNTRUSTED_ROOT},
      {issue({.name = SERVER_NAME, .valid_from = days(-9), .valid_until = days(-2)}), SEC_E_CERT_EXPIRED},
      {issue({.name = SERVER_NAME, .usages = {szOID_PKIX_KP_CODE_SIGNING}}), SEC_E_CERT_WRONG_USAGE},
      {issue({.name = SERVER_NAME}, no_authority), SEC_E_CERT_UNKNOWN},
  };
  for (const auto& [certificate, code] : cases) {
    const Unit sent = certificate_list({der_of(certificate), der_of(untrusted_root()), der_of(no_authority)});
    for (const size_t flight : {1, 2}) EXPECT_EQ(verdict_on(sent, flight), code) << flight;
    EXPECT_THROW(SspiCredential(SECPKG_CRED_INBOUND, certificate.get(), own_engine()), std::runtime_error);
  }
  EXPECT_EQ(verdict_on(certificate_list({der_of(tls_cast().static_client)}), 1), SEC_E_CERT_WRONG_USAGE);
  EXPECT_EQ(verdict_on(certificate_list({der_of(tls_cast().server)}), 2), SEC_E_CERT_WRONG_USAGE);
  EXPECT_EQ(verdict_on(certificate_list({der_of(issue({.name = "other.test"}))}), 1), SEC_E_WRONG_PRINCIPAL);
  EXPECT_EQ(verdict_on(certificate_list({}), 1), SEC_E_CERT_UNKNOWN);
  EXPECT_EQ(verdict_on(certificate_list({pattern(5)}), 1), SEC_E_ILLEGAL_MESSAGE);
}

// Each certificate may cost the chain engine a signature check through the provider.
TEST(TlsCertificates, APeerGetsTenCheckedAndNoMore) {
  ByteVector forged = der_of(issue({.name = SERVER_NAME}));
  forged[forged.size() - 40] ^= 1;
  std::vector<ByteVector> sent(10, der_of(tls_cast().root));
  sent[0] = forged;
  EXPECT_EQ(verdict_on(certificate_list(sent), 1), TRUST_E_CERT_SIGNATURE);
  sent.push_back(der_of(tls_cast().root));
  EXPECT_EQ(verdict_on(certificate_list(sent), 1), SEC_E_ILLEGAL_MESSAGE);
}

TEST(TlsCertificates, AnIntermediateHelpsOnlyThePeerThatSentIt) {
  const Certificate middle = issue({.name = "Middle", .authority = true});
  const ByteVector leaf = der_of(issue({.name = SERVER_NAME}, middle));
  EXPECT_EQ(verdict_on(certificate_list({leaf, der_of(middle)}), 1), SEC_I_CONTINUE_NEEDED);
  EXPECT_EQ(verdict_on(certificate_list({leaf}), 1), SEC_E_UNTRUSTED_ROOT);
}

TEST(TlsCertificates, ShowingOneWithoutItsKeyProvesNothing) {
  for (const ClientAuth auth : {STATIC, SIGNING}) {
    Parties parties(auth);
    Connection connection(parties);
    connection.run_changing(
        2, [&](Flight& flight) { flight[0] = certificate_list({der_of(issue({.name = "Victim"}))}); });
    EXPECT_EQ(connection.server.status, auth == STATIC ? SEC_E_INTERNAL_ERROR : SEC_E_MESSAGE_ALTERED);
    EXPECT_EQ(connection.server.peer_name(), "");
  }
}

TEST(TlsCertificates, TheSignatureIsOwedEvenIfTheCallerStopsAskingMidway) {
  Parties parties(SIGNING);
  Connection connection(parties);
  connection.run_changing(2, [&](Flight& flight) {
    connection.server.requests &= ~ASC_REQ_MUTUAL_AUTH;
    flight = {flight[0], flight[1], CHANGE_UNIT};
  });
  EXPECT_EQ(connection.server.status, SEC_E_ILLEGAL_MESSAGE);
}

TEST(TlsCertificates, ASignatureMayHaveItsLengthInFront) {
  for (const auto& [prefix, code] :
       {std::pair("0040", SEC_I_CONTINUE_NEEDED), std::pair("0041", SEC_E_INTERNAL_ERROR)}) {
    Parties parties(SIGNING);
    Connection connection(parties);
    connection.run_changing(2, [&](Flight& flight) {
      flight = {flight[0], flight[1], unit(CERTIFICATE_VERIFY, from_hex(prefix) + flight[2].body())};
    });
    EXPECT_EQ(connection.server.status, code);
  }
}

// Whether the client wraps the premaster secret for a certificate that is slipped in as a proxy, with
// `authorities` behind the server's certificate in its Certificate message.
bool is_sent_the_secret(const Certificate& proxy, const std::vector<ByteVector>& authorities = {}) {
  Parties parties;
  Connection connection(parties);
  connection.run_changing(1, [&](Flight& flight) {
    std::vector<ByteVector> chain = {der_of(tls_cast().server)};
    chain.insert(chain.end(), authorities.begin(), authorities.end());
    flight[1] = certificate_list(chain);
    flight.insert(flight.end() - 1,
                  unit(PROXY_LIST, der(0x30, der(0x30, der(0x30, der(0x04, der_of(proxy)))))));
  });
  // One that is refused is dropped, and the client goes on to its key exchange.
  EXPECT_GT(connection.flights.size(), 2u) << "the client gave up";
  return connection.flights.size() > 2 &&
         !std::ranges::search(connection.flights[2].at(0).body(), der_of(proxy)).empty();
}

// The DER of a new RSA key's SubjectPublicKeyInfo.
Blob rsa_public_key_info() {
  const Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(1024));
  unsigned char* der = nullptr;
  const int length = key ? i2d_PUBKEY(key.get(), &der) : -1;
  check(length > 0, "Making an RSA key");
  Blob info(der, der + length);
  OPENSSL_free(der);
  return info;
}

TEST(TlsProxies, OnlyAMarkedOneFromTheServersAuthorityGetsTheSecretAndOnlyIfAllowed) {
  EXPECT_FALSE(is_sent_the_secret(tls_cast().proxy));
  allow_proxies(true);
  EXPECT_TRUE(is_sent_the_secret(tls_cast().proxy));
  EXPECT_FALSE(is_sent_the_secret(tls_cast().static_client));
  EXPECT_FALSE(is_sent_the_secret(issue({.name = "Good for any usage"})));
  EXPECT_FALSE(is_sent_the_secret(issue({.name = "Untrusted", .usages = {PROXY_USAGE}}, untrusted_root())));

  const Certificate middle = issue({.name = "Another authority", .authority = true});
  EXPECT_FALSE(
      is_sent_the_secret(issue({.name = "Foreign", .usages = {PROXY_USAGE}}, middle), {der_of(middle)}));
  // An authority with the root's key, so that only its name tells it from the server's issuer.
  const Certificate twin = certificate_issue(
      {.name = "Root's twin", .container = "root", .key_spec = AT_SIGNATURE, .authority = true},
      *tls_cast().root);
  EXPECT_FALSE(is_sent_the_secret(issue({.name = "Twin's", .usages = {PROXY_USAGE}}, twin), {der_of(twin)}));
  // A key of another algorithm, under a good chain.
  EXPECT_FALSE(is_sent_the_secret(
      issue({.name = "RSA", .usages = {PROXY_USAGE}, .public_key_info = rsa_public_key_info()})));

  allow_proxies(false);
  EXPECT_FALSE(is_sent_the_secret(tls_cast().proxy));
}

// Each listed proxy costs a chain.
TEST(TlsProxies, AClientTakesAListOfEightAndNoLonger) {
  allow_proxies(true);
  const auto goes_on = [](size_t count) {
    ByteVector items;
    for (size_t i = 0; i < count; ++i)
      items = std::move(items) + der(0x30, der(0x04, der_of(tls_cast().proxy)));
    Parties parties;
    Connection connection(parties);
    connection.run_changing(1, [&](Flight& flight) {
      flight.insert(flight.end() - 1, unit(PROXY_LIST, der(0x30, der(0x30, items))));
    });
    return connection.flights.size() > 2;
  };
  EXPECT_TRUE(goes_on(8));
  EXPECT_FALSE(goes_on(9));
  allow_proxies(false);
}

// A certificate that is no proxy is dropped, but an item that is no certificate ends the handshake.
TEST(TlsProxies, AListedItemThatIsNoCertificateFailsTheClient) {
  allow_proxies(true);
  const ByteVector proxy = der_of(tls_cast().proxy);
  for (const ByteVector& item : {ByteVector{}, pattern(5), to_vector(Bytes(proxy).first(proxy.size() - 1))}) {
    SCOPED_TRACE(to_hex(item));
    Parties parties;
    Connection connection(parties);
    connection.run_changing(1, [&](Flight& flight) {
      flight.insert(flight.end() - 1, unit(PROXY_LIST, der(0x30, der(0x30, der(0x30, der(0x04, item))))));
    });
    EXPECT_EQ(connection.client.status, SEC_E_ILLEGAL_MESSAGE);
  }
  allow_proxies(false);
}

struct Interference {
  const char* what;
  size_t flight;
  std::function<void(Flight&)> change;
  SECURITY_STATUS code;
};

Unit raw(Content content, std::string_view hex) { return {SEALED, record(content, from_hex(hex))}; }

Unit with_ukm(const Unit& key_exchange, size_t size) {
  const auto part = [&](uint8_t tag, std::initializer_list<size_t> path) {
    return der(tag, der_at(key_exchange.body(), path));
  };
  ByteVector ukm = to_vector(der_at(key_exchange.body(), {0, 1, 2}));
  ukm.resize(size);
  const ByteVector parameters = part(0x06, {0, 1, 0}) + part(0xA0, {0, 1, 1}) + der(0x04, ukm);
  return unit(KEY_EXCHANGE, der(0x30, der(0x30, part(0x30, {0, 0}) + der(0xA0, parameters))));
}

TEST(TlsStateMachine, WhatComesOutOfPlaceOrOutOfShapeIsRefusedForGood) {
  const Unit zero_finished = unit(FINISHED, ByteVector(12));
  const auto before_change = [](Unit extra) {
    return [=](Flight& flight) { flight.insert(flight.end() - 2, extra); };
  };
  const Interference cases[] = {
      {"nothing but a rebuilt key exchange", 2, [](Flight& f) { f[0] = with_ukm(f[0], 8); }, SEC_E_OK},
      {"a forged client Finished", 2,
       [&](Flight& f) {
         f = {f[0], zero_finished};
       },
       SEC_E_MESSAGE_ALTERED},
      {"a forged server Finished", 3, [&](Flight& f) { f = {zero_finished}; }, SEC_E_MESSAGE_ALTERED},
      {"an early change to the server", 2, [](Flight& f) { f = {CHANGE_UNIT}; }, SEC_E_ILLEGAL_MESSAGE},
      {"an early change to the client", 1,
       [](Flight& f) {
         f = {f[0], CHANGE_UNIT};
       },
       SEC_E_ILLEGAL_MESSAGE},
      {"half a message before the change", 2, before_change(raw(HANDSHAKE, "14")), SEC_E_ILLEGAL_MESSAGE},
      {"half an alert before the change", 3, before_change(raw(ALERT, "01")), SEC_E_ILLEGAL_MESSAGE},
      {"a change of two bytes", 3, [](Flight& f) { f[0] = raw(CIPHER_CHANGE, "0101"); },
       CRYPT_E_INVALID_MSG_TYPE},
      {"data in the handshake", 2, before_change(raw(DATA, "00")), SEC_E_INTERNAL_ERROR},
      {"a warning", 2, before_change(raw(ALERT, "0170 0170")), SEC_E_OK},
      {"a close_notify behind a warning", 2, before_change(raw(ALERT, "0170 0100")), SEC_E_CONTEXT_EXPIRED},
      {"a damaged Finished", 3, [](Flight& f) { f[1].bytes.back() ^= 1; }, SEC_E_DECRYPT_FAILURE},
      {"a short ukm", 2, [](Flight& f) { f[0] = with_ukm(f[0], 7); }, SEC_E_INTERNAL_ERROR},
      {"a long ukm", 2, [](Flight& f) { f[0] = with_ukm(f[0], 9); }, SEC_E_INTERNAL_ERROR},
      {"a short hello", 0, [](Flight& f) { f[0] = unit(CLIENT_HELLO, f[0].body().first(36)); },
       SEC_E_INTERNAL_ERROR},
      {"a long session id", 0, [](Flight& f) { f[0] = client_hello(pattern(33), "0031"); },
       SEC_E_ILLEGAL_MESSAGE},
      {"a hello of 16 MiB", 0, [](Flight& f) { f[0] = raw(HANDSHAKE, "01ffffff0301"); },
       SEC_E_ILLEGAL_MESSAGE},
      {"an extension", 1,
       [](Flight& f) { f[0] = unit(SERVER_HELLO, to_vector(f[0].body()) + ByteVector(2)); },
       SEC_E_ILLEGAL_MESSAGE},
      {"no certificate", 1,
       [](Flight& f) {
         f = {f[0], f[2]};
       },
       CRYPT_E_INVALID_MSG_TYPE},
  };
  for (const Interference& row : cases) {
    SCOPED_TRACE(row.what);
    Parties parties;
    Connection connection(parties);
    connection.run_changing(row.flight, row.change);
    SspiEnd& receiver = row.flight % 2 == 0 ? connection.server : connection.client;
    EXPECT_EQ(receiver.status, row.code);
    if (row.code == SEC_E_OK || row.flight == 0) continue;

    EXPECT_TRUE(receiver.outgoing.empty());
    receiver.start();
    EXPECT_EQ(receiver.status, row.code);
    EXPECT_FALSE(Connection(parties).run().resumed());
  }
}

TEST(TlsStateMachine, AFinishedWithoutAChangeFailsInARenegotiationToo) {
  Parties parties;
  Connection connection(parties);
  connection.run().server.start();
  connection.client.receive(std::exchange(connection.server.outgoing, {}));
  connection.server.receive(std::exchange(connection.client.outgoing, {}));
  connection.client.receive(std::exchange(connection.server.outgoing, {}));
  connection.client.receive(sealed_by(connection.server, HANDSHAKE, message(FINISHED, ByteVector(12))));
  EXPECT_EQ(connection.client.status, SEC_E_MESSAGE_ALTERED);
}

TEST(TlsStateMachine, NamingAnothersSessionLendsNoneOfItsIdentity) {
  Parties parties(STATIC);
  const Unit victims_hello = Connection(parties).run().flights[1][0];

  // The first hello does not signal the renegotiation binding, so the second needs none.
  SspiCredential nobody(SECPKG_CRED_OUTBOUND, nullptr, own_engine());
  Connection attack(parties, nobody);
  SspiEnd& server = attack.adopt(client_hello({}, "0031")).run().server;
  server.receive(
      sealed_by(attack.client, HANDSHAKE, client_hello(session_id_of(victims_hello), "0031").record_body()));
  ASSERT_EQ(server.status, SEC_I_CONTINUE_NEEDED);
  EXPECT_EQ(server.peer_name(), "");
  EXPECT_FALSE(server.attributes & ASC_RET_MUTUAL_AUTH);

  attack.client.send(text_bytes("in the victim's name"));
  server.receive(attack.client.outgoing);
  EXPECT_TRUE(server.received.empty());
  EXPECT_TRUE(Connection(parties).run().resumed());
}

// Whatever follows a hello's compression method.
Unit hello_with_tail(Bytes tail, std::string_view suites = "0031") {
  return long_unit(CLIENT_HELLO, from_hex("0301") + pattern(32) + prefixed(1, {}) +
                                     prefixed(2, from_hex(suites)) + from_hex("0100") + tail);
}

// Extensions in hex, behind a hello's compression method.
Unit hello_with_extensions(std::string_view extensions, std::string_view suites = "0031") {
  return hello_with_tail(prefixed(2, from_hex(extensions)), suites);
}

// A hello of 0x4800 bytes, whose tail is zeros.
Unit zero_tailed_hello(std::string_view suites) {
  constexpr size_t SIZE = 0x4800;
  const size_t tail_size = SIZE - hello_with_tail({}, suites).body().size() - MESSAGE_HEADER_SIZE;
  return hello_with_tail(ByteVector(tail_size), suites);
}

Unit ssl2_hello(std::string_view specs) {
  const ByteVector list = from_hex(specs);
  const ByteVector body =
      from_hex("01 0301 00") + ByteVector{uint8_t(list.size())} + from_hex("0000 0010") + list + pattern(16);
  return {SEALED, ByteVector{0x80, uint8_t(body.size())} + body};
}

// What follows the compression method.
Bytes extensions_of(const Unit& server_hello) {
  return server_hello.body().subspan(38 + session_id_of(server_hello).size());
}

// In place of what follows the compression method.
Unit with_extensions(const Unit& server_hello, std::string_view extensions) {
  const Bytes body = server_hello.body();
  return unit(SERVER_HELLO, to_vector(body.first(body.size() - extensions_of(server_hello).size())) +
                                prefixed(2, from_hex(extensions)));
}

// Mallory says "PAY MALLORY" in a connection of his own, then passes a victim's handshake into it as a
// renegotiation, so that the victim's certificate would stand for his words. Whether or not his own first
// hello signalled the binding, the victim's cannot come second.
TEST(TlsStateMachine, AVictimsHandshakeCannotBeSplicedOntoAnothersConnection) {
  for (const bool mallory_signals : {true, false}) {
    SCOPED_TRACE(mallory_signals);
    Parties parties(SIGNING);
    SspiCredential nobody(SECPKG_CRED_OUTBOUND, nullptr, own_engine());
    Connection mallory(parties, nobody);
    if (!mallory_signals) mallory.adopt(client_hello({}, "0031"));
    SspiEnd& server = mallory.run().server;
    mallory.client.send(text_bytes("PAY MALLORY"));
    server.receive(std::exchange(mallory.client.outgoing, {}));
    ASSERT_EQ(server.received, to_vector(text_bytes("PAY MALLORY")));

    SspiEnd victim(parties.client, SERVER_NAME);
    victim.start();
    for (int flight = 0; flight < 2; ++flight) {
      server.receive(resealed_by(mallory.client, std::exchange(victim.outgoing, {})));
      victim.receive(opened_by(mallory.client, std::exchange(server.outgoing, {})));
    }
    EXPECT_EQ(server.status, SEC_E_ILLEGAL_MESSAGE);
    EXPECT_EQ(server.handshakes, 1u);
    EXPECT_EQ(server.peer_name(), "");
    EXPECT_FALSE(victim.connected());
  }
}

TEST(TlsStateMachine, ARenegotiationOfABoundConnectionMustCarryItsClientsFinished) {
  const Unit hellos[] = {
      client_hello({}, "0031"),
      client_hello({}, "0031 00ff"),
      hello_with_extensions("ff01 0001 00"),
      hello_with_extensions("ff01 000d 0c 000000000000000000000000"),
  };
  for (const Unit& hello : hellos) {
    SCOPED_TRACE(to_hex(hello.body()));
    Parties parties;
    Connection connection(parties);
    SspiEnd& server = connection.run().server;
    server.receive(sealed_by(connection.client, HANDSHAKE, hello.record_body()));
    EXPECT_EQ(server.status, SEC_E_ILLEGAL_MESSAGE);
  }
}

TEST(TlsStateMachine, AServerSignalsTheBindingToAClientThatDidAndToNoOther) {
  const std::pair<Unit, const char*> cases[] = {
      {client_hello({}, "0031"), ""},
      {client_hello({}, "0031 00ff"), "0005ff01000100"},
      {hello_with_extensions("ff01 0001 00"), "0005ff01000100"},
      {hello_with_extensions("0017 0000"), ""},
      // TLS 1.0 has a server ignore what follows the compression methods, when it is no list of extensions.
      {hello_with_tail(from_hex("00")), ""},
      {hello_with_tail(from_hex("0001 ff01 0001 00"), "0031 00ff"), "0005ff01000100"},
      {zero_tailed_hello("0031"), ""},
      {zero_tailed_hello("0031 00ff"), "0005ff01000100"},
      {ssl2_hello("000031"), ""},
      {ssl2_hello("000031 0000ff"), "0005ff01000100"},
  };
  for (const auto& [hello, answer] : cases) {
    SCOPED_TRACE(to_hex(hello.bytes));
    Parties parties;
    Connection connection(parties);
    connection.client.receive(hello.bytes);
    connection.server.receive(hello.bytes);
    EXPECT_EQ(to_hex(extensions_of(split(connection.server.outgoing).at(0))), answer);
    sspi_exchange(connection.client, connection.server);
    EXPECT_TRUE(connection.works());
  }
}

TEST(TlsStateMachine, AFirstHandshakeTakesTheBindingEmptyAndOnlyWhereItWasOffered) {
  const Interference cases[] = {
      {"a client's with values", 0, [](Flight& f) { f[0] = hello_with_extensions("ff01 0002 0100"); },
       SEC_E_ILLEGAL_MESSAGE},
      {"a client's twice", 0, [](Flight& f) { f[0] = hello_with_extensions("ff01 0001 00 ff01 0001 00"); },
       SEC_E_INTERNAL_ERROR},
      {"a client's malformed", 0, [](Flight& f) { f[0] = hello_with_extensions("ff01 0002 0500 0017 0000"); },
       SEC_E_INTERNAL_ERROR},
      {"a server's with values", 1, [](Flight& f) { f[0] = with_extensions(f[0], "ff01 0002 0100"); },
       SEC_E_ILLEGAL_MESSAGE},
      {"a server's of another kind", 1,
       [](Flight& f) { f[0] = with_extensions(f[0], "ff01 0001 00 0017 0000"); }, SEC_E_ILLEGAL_MESSAGE},
  };
  for (const Interference& row : cases) {
    SCOPED_TRACE(row.what);
    Parties parties;
    Connection connection(parties);
    connection.run_changing(row.flight, row.change);
    EXPECT_EQ((row.flight == 0 ? connection.server : connection.client).status, row.code);
  }
  // A client whose first hello did not offer it.
  Parties parties;
  Connection connection(parties);
  connection.adopt(client_hello({}, "0031")).run_changing(1, [](Flight& f) {
    f[0] = with_extensions(f[0], "ff01 0001 00");
  });
  EXPECT_EQ(connection.client.status, SEC_E_ILLEGAL_MESSAGE);
}

// RFC 5746, 4.2: every hello of a renegotiation signals, and where the connection is not bound, the suite
// does. That holds too where the first hello was an adopted one that did not signal. This engine's server
// refuses such a renegotiation, as 4.4 has it, since the hello could be another client's first.
TEST(TlsStateMachine, AClientSignalsInTheHelloOfAnUnboundRenegotiation) {
  for (const bool delivered : {false, true}) {
    SCOPED_TRACE(delivered);
    Parties parties;
    Connection connection(parties);
    ASSERT_TRUE(connection.adopt(client_hello({}, "0031")).run().works());
    connection.server.start();
    connection.client.receive(std::exchange(connection.server.outgoing, {}));
    ASSERT_EQ(connection.client.status, SEC_I_CONTINUE_NEEDED);
    if (delivered) {
      connection.server.receive(connection.client.outgoing);
      EXPECT_EQ(connection.server.status, SEC_E_ILLEGAL_MESSAGE);
      continue;
    }
    const Unit hello = split(opened_by(connection.server, connection.client.outgoing)).at(0);
    const Bytes random = hello.body().subspan(2, 32);
    // Its suites and the signal, one compression method, and no extension; the first session was dropped.
    EXPECT_EQ(
        to_hex(hello.bytes),
        to_hex(
            unit(CLIENT_HELLO, from_hex("0301") + random + from_hex("00 0006 0021 0031 00ff 0100")).bytes));
  }
}

TEST(TlsStateMachine, AHelloRequestComesAloneAndAnSsl2HelloOnlyFirst) {
  Parties parties;
  Connection flooded(parties);
  flooded.run().client.receive(sealed_by(flooded.server, HANDSHAKE, ByteVector(4000)));
  EXPECT_EQ(flooded.client.status, SEC_E_ILLEGAL_MESSAGE);

  Connection mixed(parties);
  mixed.run().server.receive(sealed_by(mixed.client, HANDSHAKE, from_hex("01")));
  ASSERT_EQ(mixed.server.status, SEC_I_CONTINUE_NEEDED);
  mixed.server.receive(from_hex("801c 01 0301 0003 0000 0010 000031") + pattern(16));
  EXPECT_EQ(mixed.server.status, SEC_E_INTERNAL_ERROR);
}

}  // namespace

namespace {

TEST(TlsProxies, NoOutdatedOneGetsTheSecret) {
  allow_proxies(true);
  EXPECT_FALSE(is_sent_the_secret(
      issue({.name = "Expired", .usages = {PROXY_USAGE}, .valid_from = days(-9), .valid_until = days(-2)})));
  EXPECT_FALSE(is_sent_the_secret(
      issue({.name = "Early", .usages = {PROXY_USAGE}, .valid_from = days(2), .valid_until = days(9)})));
  allow_proxies(false);
}

// The chain engine reads the trusted roots once in a process, at its first chain: this test trusts a proxy
// that signed itself before that, in a process of its own. Its chain of one element is good, and it signed
// the server's certificate itself, but a proxy is taken only from an authority above it.
TEST(TlsProxiesAlone, DISABLED_OneThatIsItsOwnRootGetsNoSecret) {
  const Certificate lone = certificate_make_root(
      {.name = "Lone", .container = "Lone", .key_spec = AT_SIGNATURE, .usages = {PROXY_USAGE}});
  const StoredCertificate trusted = certificate_store(*lone, L"ROOT");
  const Certificate server = issue({.name = SERVER_NAME, .usages = {szOID_PKIX_KP_SERVER_AUTH}}, lone);
  allow_proxies(true);
  EXPECT_TRUE(tls_proxy_certificate_check(*lone, nullptr));
  EXPECT_FALSE(tls_proxy_certificate_check(*lone, server.get()));
  EXPECT_FALSE(is_sent_the_secret(lone));
  allow_proxies(false);
}

TEST(TlsProxies, NoneThatIsItsOwnRootGetsTheSecret) {
  const ProgramResult result =
      run_test_in_new_process("TlsProxiesAlone.DISABLED_OneThatIsItsOwnRootGetsNoSecret");
  EXPECT_EQ(result.exit_code, 0u) << result.output;
}

TEST(TlsCertificates, OneNotValidYetFailsOnEitherSide) {
  const Certificate early = issue({.name = SERVER_NAME, .valid_from = days(2), .valid_until = days(9)});
  for (const size_t flight : {1, 2}) {
    EXPECT_EQ(verdict_on(certificate_list({der_of(early)}), flight), SEC_E_CERT_EXPIRED) << flight;
  }
}

}  // namespace
