// Alerts that end a handshake, limits at their exact edge, and the DER of the key exchange messages, each
// sent as a hostile peer would send it.
#include "TesselAsn/key_transport.h"
#include "support/registry.h"
#include "tests/tls/connection.h"
#include "tls/proxies.h"

namespace {

using namespace wire;

// A close_notify, a fatal alert, a fatal one that says close_notify, and a close_notify in two records.
const std::vector<std::vector<const char*>> ENDING_ALERTS = {{"0100"}, {"0228"}, {"0200"}, {"01", "00"}};

std::string text_of(const std::vector<const char*>& pieces) {
  std::string text;
  for (const char* piece : pieces) text += std::string(piece) + " ";
  return text;
}

TEST(TlsAlerts, OneThatEndsAHandshakeTokenFailsThatCallAndEveryLaterOneOnEitherSide) {
  for (const auto& alert : ENDING_ALERTS) {
    for (const size_t flight : {1, 2}) {
      for (const size_t kept : {0, 1}) {
        SCOPED_TRACE(testing::Message() << text_of(alert) << "in flight " << flight << " behind " << kept);
        Parties parties(ClientAuth::SIGNING);
        Connection connection(parties);
        connection.run_changing(flight, [&](Flight& f) {
          f.resize(kept);
          for (const char* piece : alert) f.push_back({SEALED, record(ALERT, from_hex(piece))});
        });
        SspiEnd& receiver = flight == 1 ? connection.client : connection.server;
        EXPECT_EQ(receiver.status, SEC_E_CONTEXT_EXPIRED);
        EXPECT_TRUE(receiver.outgoing.empty());
        receiver.start();
        EXPECT_EQ(receiver.status, SEC_E_CONTEXT_EXPIRED);
      }
    }
  }
}

// In a renegotiation the alert comes under the keys of the first handshake.
TEST(TlsAlerts, OneUnderKeysFailsARenegotiationOnEitherSide) {
  for (const auto& alert : ENDING_ALERTS) {
    for (const bool to_client : {true, false}) {
      SCOPED_TRACE(testing::Message() << text_of(alert) << "to the client " << to_client);
      Parties parties;
      Connection connection(parties);
      SspiEnd& client = connection.run().client;
      SspiEnd& server = connection.server;
      server.start();
      client.receive(std::exchange(server.outgoing, {}));
      ASSERT_EQ(client.status, SEC_I_CONTINUE_NEEDED);
      const ByteVector hello = std::exchange(client.outgoing, {});
      if (!to_client) {
        server.receive(hello);
        ASSERT_EQ(server.status, SEC_I_CONTINUE_NEEDED);
        server.outgoing.clear();
      }
      SspiEnd& receiver = to_client ? client : server;
      SspiEnd& sender = to_client ? server : client;
      for (const char* piece : alert) receiver.receive(sealed_by(sender, ALERT, from_hex(piece)));
      EXPECT_EQ(receiver.status, SEC_E_CONTEXT_EXPIRED);
      EXPECT_TRUE(receiver.outgoing.empty());
      EXPECT_EQ(receiver.handshakes, 1u);
    }
  }
}

SECURITY_STATUS decrypt(SspiEnd& end, ByteVector bytes) {
  std::array<SecBuffer, 4> buffers = {SecBuffer{size_of(bytes), SECBUFFER_DATA, bytes.data()}};
  SecBufferDesc message = {SECBUFFER_VERSION, ULONG(buffers.size()), buffers.data()};
  return end.sspi.DecryptMessage(&end.context, &message, 0, nullptr);
}

TEST(TlsAlerts, OnARunningConnectionAFatalOneFailsAndACloseNotifyCloses) {
  const std::pair<const char*, SECURITY_STATUS> cases[] = {
      {"0100", SEC_I_CONTEXT_EXPIRED},
      {"0228", SEC_E_CONTEXT_EXPIRED},
      {"0200", SEC_E_CONTEXT_EXPIRED},
      {"015a", SEC_E_OK},
      {"0300", SEC_E_OK},
  };
  for (const auto& [alert, code] : cases) {
    SCOPED_TRACE(alert);
    Parties parties;
    Connection connection(parties);
    SspiEnd& client = connection.run().client;
    EXPECT_EQ(decrypt(connection.server, sealed_by(client, ALERT, from_hex(alert))), code);
    client.send(pattern(5));
    EXPECT_EQ(decrypt(connection.server, std::exchange(client.outgoing, {})),
              code == SEC_E_OK ? SEC_E_OK : SEC_E_CONTEXT_EXPIRED);
  }
}

// A length field right at the limit is waited for; one more is refused at once.
TEST(TlsLimits, AHandshakeMessageMayBeAsLongAs256KiBAndNoLonger) {
  const std::pair<const char*, SECURITY_STATUS> cases[] = {{"03ffff", SEC_I_CONTINUE_NEEDED},
                                                           {"040000", SEC_I_CONTINUE_NEEDED},
                                                           {"040001", SEC_E_ILLEGAL_MESSAGE}};
  for (const auto& [length, code] : cases) {
    SCOPED_TRACE(length);
    Parties parties;
    SspiEnd server(parties.server);
    server.receive(record(HANDSHAKE, from_hex(std::string("01") + length + "0301")));
    EXPECT_EQ(server.status, code);

    Connection connection(parties);
    connection.run_changing(1, [&](Flight& f) {
      f = {{SEALED, record(HANDSHAKE, from_hex(std::string("02") + length + "0301"))}};
    });
    EXPECT_EQ(connection.client.status, code);
  }
}

TEST(TlsLimits, AServersSessionIdHasAtMost32Bytes) {
  for (const size_t size : {31, 32, 33}) {
    SCOPED_TRACE(size);
    Parties parties;
    Connection connection(parties);
    connection.run_changing(1, [&](Flight& f) {
      const Bytes body = f[0].body();
      const size_t id_end = 35 + session_id_of(f[0]).size();
      f[0] =
          unit(SERVER_HELLO, to_vector(body.first(34)) + prefixed(1, pattern(size)) + body.subspan(id_end));
    });
    EXPECT_EQ(connection.client.status, size <= 32 ? SEC_I_CONTINUE_NEEDED : SEC_E_ILLEGAL_MESSAGE);
  }
}

size_t header_size(Bytes der) { return der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7F); }

// The outer element of a key exchange or proxy list in every shape that a decoder must not take for it.
std::vector<std::pair<std::string, ByteVector>> misshapen(Bytes element) {
  const Bytes contents = element.subspan(header_size(element));
  std::vector<std::pair<std::string, ByteVector>> shapes;
  for (const uint8_t identifier : {0x31, 0x70, 0xB0, 0xF0, 0x10, 0x3F}) {
    ByteVector changed = to_vector(element);
    changed[0] = identifier;
    shapes.emplace_back("identifier " + to_hex(bytes_of(identifier)), changed);
  }
  // The contents end before the element does, or go on behind them.
  shapes.emplace_back("one short", to_vector(element.first(element.size() - 1)));
  shapes.emplace_back("a byte more inside", der(0x30, to_vector(contents) + from_hex("00")));
  shapes.emplace_back("without end of contents", from_hex("3080") + contents);
  shapes.emplace_back("a length of five octets", from_hex("3085 0000000000") + contents);
  shapes.emplace_back("an undefined length form", from_hex("30ff") + contents);
  return shapes;
}

TEST(TlsDer, AServerTakesAKeyExchangeOnlyInItsOneShape) {
  Parties parties;
  for (const bool suite_21 : {false, true}) {
    Connection honest(parties);
    if (suite_21) honest.adopt(client_hello({}, "0021"));
    const ByteVector original = to_vector(find(honest.run().flights.at(2), KEY_EXCHANGE).body());
    parties.forget_sessions();
    for (const auto& [what, shape] : misshapen(original)) {
      SCOPED_TRACE(testing::Message() << "suite 21 " << suite_21 << ", " << what);
      const GuardedBytes guarded(shape);
      EXPECT_FALSE(suite_21 ? static_cast<bool>(asn_decode<GostKeyTransport>(guarded.bytes()))
                            : static_cast<bool>(asn_decode<MultiKeyTransport>(guarded.bytes())));
      Connection connection(parties);
      if (suite_21) connection.adopt(client_hello({}, "0021"));
      connection.run_changing(2, [&](Flight& f) { find(f, KEY_EXCHANGE) = unit(KEY_EXCHANGE, shape); });
      EXPECT_EQ(connection.server.status, SEC_E_INTERNAL_ERROR);
    }
  }
}

// Inside the proxy list, each item is the list's own decoder's to check.
TEST(TlsDer, AProxyListInAnyOtherShapeSendsTheSecretToNobody) {
  allow_proxies(true);
  const ByteVector item = der(0x30, der(0x04, der_of(tls_cast().proxy)));
  const auto list = [](Bytes items) { return der(0x30, der(0x30, items)); };  // of a single item
  const auto sent_the_secret = [&](Bytes proxies) {
    Parties parties;
    Connection connection(parties);
    connection.run_changing(1, [&](Flight& f) { f.insert(f.end() - 1, unit(PROXY_LIST, proxies)); });
    return !std::ranges::search(connection.flights.at(2).at(0).body(), der_of(tls_cast().proxy)).empty();
  };
  EXPECT_TRUE(sent_the_secret(list(item)));
  const ByteVector certificates = der(0x30, item);
  for (const bool inner : {false, true}) {
    for (const auto& [what, shape] : misshapen(inner ? certificates : list(item))) {
      SCOPED_TRACE(testing::Message() << (inner ? "the certificates, " : "the list, ") << what);
      const ByteVector proxies = inner ? der(0x30, shape) : shape;
      const GuardedBytes guarded(proxies);
      EXPECT_FALSE(asn_decode<EncodedCertificateList>(guarded.bytes()));
      EXPECT_FALSE(sent_the_secret(proxies));
    }
  }
  allow_proxies(false);
}

// Each name must be one whole X509_NAME that ends with its entry.
TEST(TlsDer, ACertificateRequestNamesOnlyWholeNames) {
  const ByteVector root =
      to_vector({tls_cast().root->pCertInfo->Subject.pbData, tls_cast().root->pCertInfo->Subject.cbData});
  ByteVector set_for_sequence = root;
  set_for_sequence[0] = 0x31;
  const std::pair<ByteVector, SECURITY_STATUS> cases[] = {
      {root, SEC_E_OK},  // as the server sent it
      {root + from_hex("00"), SEC_E_ILLEGAL_MESSAGE},
      {to_vector(Bytes(root).first(root.size() - 1)), SEC_E_ILLEGAL_MESSAGE},
      {set_for_sequence, SEC_E_ILLEGAL_MESSAGE},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(to_hex(name));
    Parties parties(ClientAuth::SIGNING);
    Connection connection(parties);
    connection.run_changing(1, [&](Flight& f) {
      find(f, CERTIFICATE_REQUEST) =
          unit(CERTIFICATE_REQUEST, from_hex("0115") + prefixed(2, prefixed(2, name)));
    });
    EXPECT_EQ(connection.client.status, code);
  }
}

// The proxy's issuer must have signed the server's certificate, not merely bear the name of its issuer.
TEST(TlsProxyChecks, TheServersIssuerMustHaveSignedItsCertificate) {
  allow_proxies(true);
  const Certificate twin =
      certificate_make_root({.name = "Root", .container = "Twin", .key_spec = AT_SIGNATURE});
  const ByteVector impostor =
      der_of(certificate_issue({.name = SERVER_NAME, .container = SERVER_NAME}, *twin));
  const Certificate alone(
      CertCreateCertificateContext(CERTIFICATE_ENCODING, impostor.data(), size_of(impostor)));
  ASSERT_TRUE(alone);
  ASSERT_TRUE(CertCompareCertificateName(X509_ASN_ENCODING, &alone->pCertInfo->Issuer,
                                         &tls_cast().server->pCertInfo->Issuer));
  EXPECT_TRUE(tls_proxy_certificate_check(*tls_cast().proxy, tls_cast().server.get()));
  EXPECT_TRUE(tls_proxy_certificate_check(*tls_cast().proxy, nullptr));
  EXPECT_FALSE(tls_proxy_certificate_check(*tls_cast().proxy, alone.get()));
  allow_proxies(false);
  EXPECT_FALSE(tls_proxy_certificate_check(*tls_cast().proxy, nullptr));
  // Without the setting too.
  registry_delete_value(registry_open(HKEY_CURRENT_USER, PARAMETERS_KEY, KEY_SET_VALUE).get(), "NoProxies");
  EXPECT_FALSE(tls_proxy_certificate_check(*tls_cast().proxy, nullptr));
}

}  // namespace
