// Peers, and strangers on the path, that try to get round a check.
#include "tests/tls/connection.h"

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

// Whether the client wraps the premaster secret for a certificate that is slipped in as a proxy.
bool is_sent_the_secret(const Certificate& proxy) {
  Parties parties;
  Connection connection(parties);
  connection.run_changing(1, [&](Flight& flight) {
    flight.insert(flight.end() - 1,
                  unit(PROXY_LIST, der(0x30, der(0x30, der(0x30, der(0x04, der_of(proxy)))))));
  });
  return !std::ranges::search(connection.flights.at(2).at(0).body(), der_of(proxy)).empty();
}

TEST(TlsProxies, OnlyAMarkedOneFromTheServersAuthorityGetsTheSecretAndOnlyIfAllowed) {
  EXPECT_FALSE(is_sent_the_secret(tls_cast().proxy));
  allow_proxies(true);
  EXPECT_TRUE(is_sent_the_secret(tls_cast().proxy));
  EXPECT_FALSE(is_sent_the_secret(tls_cast().static_client));
  EXPECT_FALSE(is_sent_the_secret(issue({.name = "Good for any usage"})));
  EXPECT_FALSE(is_sent_the_secret(issue({.name = "Untrusted", .usages = {PROXY_USAGE}}, untrusted_root())));

  const Certificate middle = issue({.name = "Another authority", .authority = true});
  const Certificate foreign = issue({.name = "Foreign", .usages = {PROXY_USAGE}}, middle);
  Parties parties;
  Connection connection(parties);
  connection.run_changing(1, [&](Flight& flight) {
    flight[1] = certificate_list({der_of(tls_cast().server), der_of(middle)});
    flight.insert(flight.end() - 1,
                  unit(PROXY_LIST, der(0x30, der(0x30, der(0x30, der(0x04, der_of(foreign)))))));
  });
  EXPECT_TRUE(std::ranges::search(connection.flights.at(2).at(0).body(), der_of(foreign)).empty());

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

  SspiCredential nobody(SECPKG_CRED_OUTBOUND, nullptr, own_engine());
  Connection attack(parties, nobody);
  SspiEnd& server = attack.run().server;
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
