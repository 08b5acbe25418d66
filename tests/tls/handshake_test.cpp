// Handshakes between honest ends.
#include <future>

#include "support/byte_stream.h"
#include "tests/support/inprocess.h"
#include "tests/tls/connection.h"

namespace {

using namespace wire;
using enum ClientAuth;
using testing::ElementsAre;

template <class Record>
Record attribute(SspiEnd& end, ULONG which) {
  Record record{};
  EXPECT_EQ(end.sspi.QueryContextAttributesA(&end.context, which, &record), SEC_E_OK) << which;
  return record;
}

struct AuthCase {
  ClientAuth auth;
  const char* client_name;
  std::vector<Type> client_flight;
};

const AuthCase AUTH_CASES[] = {
    {NONE, "", {KEY_EXCHANGE, CHANGE, SEALED}},
    {DECLINED, "", {CERTIFICATE, KEY_EXCHANGE, CHANGE, SEALED}},
    {STATIC, "CN=Static", {CERTIFICATE, KEY_EXCHANGE, CHANGE, SEALED}},
    {LATE_STATIC, "CN=Static", {CERTIFICATE, KEY_EXCHANGE, CHANGE, SEALED}},
    {SIGNING, "CN=Signing", {CERTIFICATE, KEY_EXCHANGE, CERTIFICATE_VERIFY, CHANGE, SEALED}},
    {LATE_SIGNING, "CN=Signing", {CERTIFICATE, KEY_EXCHANGE, CERTIFICATE_VERIFY, CHANGE, SEALED}},
};

void expect_established(Connection& connection, const AuthCase& row, bool suite_21, size_t piece) {
  ASSERT_EQ(connection.client.status, SEC_E_OK);
  ASSERT_EQ(connection.server.status, SEC_E_OK);
  EXPECT_EQ(to_hex(suite_of(connection.flights[1][0])), suite_21 ? "0021" : "0031");
  EXPECT_EQ(connection.client.attributes, 0x3811Eu);
  EXPECT_EQ(connection.server.attributes, *row.client_name ? 0x3811Eu : 0x3811Cu);
  EXPECT_EQ(connection.client.peer_name(), "CN=server.test");
  EXPECT_EQ(connection.server.peer_name(), row.client_name);
  EXPECT_TRUE(exchange_data(connection.client, connection.server, piece));
}

void run_full_and_resumed(const AuthCase& row, bool suite_21, bool with_proxy, size_t piece) {
  std::optional<InstalledProxy> proxy;
  if (with_proxy) proxy.emplace(*tls_cast().proxy);
  Parties parties(row.auth);
  Connection full(parties);
  if (suite_21) full.adopt(client_hello({}, "0021"));
  ASSERT_NO_FATAL_FAILURE(expect_established(full.run(nullptr, piece), row, suite_21, piece));

  const bool proxied = with_proxy && !suite_21;
  std::vector<Type> server_flight = {SERVER_HELLO, CERTIFICATE};
  if (proxied) server_flight.push_back(PROXY_LIST);
  if (row.auth != NONE) server_flight.push_back(CERTIFICATE_REQUEST);
  server_flight.push_back(HELLO_DONE);
  EXPECT_EQ(types(full.flights[1]), server_flight);
  EXPECT_EQ(types(full.flights[2]), row.client_flight);

  const ByteVector server = der_of(tls_cast().server);
  EXPECT_EQ(full.flights[1][1].bytes,
            (suite_21 ? unit(CERTIFICATE, server) : certificate_list({server})).bytes);
  const Bytes key_exchange = find(full.flights[2], KEY_EXCHANGE).body();
  EXPECT_EQ(!std::ranges::search(key_exchange, der_of(tls_cast().proxy)).empty(), proxied);

  // The session is with the credential that proved it.
  Connection resumed(parties, parties.late_client ? *parties.late_client : parties.client);
  if (suite_21) resumed.adopt(client_hello(session_id_of(full.flights[1][0]), "0021"));
  ASSERT_NO_FATAL_FAILURE(expect_established(resumed.run(nullptr, piece), row, suite_21, piece));
  EXPECT_THAT(types(resumed.flights[1]), ElementsAre(SERVER_HELLO, CHANGE, SEALED));
}

TEST(TlsHandshake, EverySuiteAndKindOfClientConnectsAndResumesWithAndWithoutProxies) {
  for (const AuthCase& row : AUTH_CASES) {
    for (const bool suite_21 : {false, true}) {
      for (const bool with_proxy : {false, true}) {
        for (const size_t piece : {SIZE_MAX, size_t{1}}) {
          SCOPED_TRACE(testing::Message() << "auth " << static_cast<int>(row.auth) << ", suite 21 "
                                          << suite_21 << ", proxy " << with_proxy << ", piece " << piece);
          run_full_and_resumed(row, suite_21, with_proxy, piece);
        }
      }
    }
  }
}

TEST(TlsHandshake, MessagesMaySpanRecordsOrShareOne) {
  for (const size_t record_size : {1, 16384}) {
    Parties parties(SIGNING);
    Connection connection(parties);
    connection.run([&](size_t, Flight& flight) {
      ByteVector messages;
      while (!flight.empty() && flight.front().type != CHANGE) {
        messages = messages + flight.front().record_body();
        flight.erase(flight.begin());
      }
      ByteVector records;
      for (size_t done = 0; done < messages.size(); done += record_size) {
        records = records + record(HANDSHAKE, Bytes(messages).subspan(
                                                  done, std::min(record_size, messages.size() - done)));
      }
      flight.insert(flight.begin(), {SEALED, records});
    });
    EXPECT_TRUE(connection.works()) << record_size;
  }
}

TEST(TlsHandshake, TheClientHelloHasItsFixedForm) {
  Parties parties;
  const auto now = static_cast<uint32_t>(std::time(nullptr));
  const Unit hello = Connection(parties).run().flights[0][0];
  EXPECT_THAT(to_hex(hello.bytes), testing::MatchesRegex("16030100310100002d0301.*0000060021003100ff0100"));
  EXPECT_NEAR(std::stoul(to_hex(hello.body().subspan(2, 4)), nullptr, 16), now, 60);
}

TEST(TlsHandshake, AHelloInSsl2FormIsTakenUnlessItIsOfVersion2) {
  const auto hello = [](const char* version, size_t challenge) {
    const ByteVector body = from_hex(std::string("01") + version + "0006 0000") +
                            ByteVector{0, uint8_t(challenge)} + from_hex("010080 000031") +
                            pattern(challenge);
    return ByteVector{0x80, uint8_t(body.size())} + body;
  };
  for (const size_t challenge : {16, 32, 40}) {
    Parties parties;
    Connection connection(parties);
    connection.client.receive(hello("0301", challenge));
    connection.server.receive(hello("0301", challenge));
    EXPECT_EQ(to_hex(split(connection.server.outgoing)[0].body().last(3)), "003100");
    sspi_exchange(connection.client, connection.server);
    EXPECT_TRUE(connection.works()) << challenge;
  }
  Parties parties;
  SspiEnd server(parties.server);
  server.receive(hello("0002", 16));
  EXPECT_EQ(server.status, SEC_E_INTERNAL_ERROR);
}

// As many as the same hello in TLS form could offer in 1024 bytes, beside 39 for its version, random, empty
// session id, suite list length and compression method. Specs of SSL 2.0 do not count.
TEST(TlsHandshake, AHelloInSsl2FormOffersAtMost492TlsSuites) {
  const auto hello = [](size_t tls_suites, size_t ssl2_specs) {
    ByteVector specs;
    for (size_t i = 0; i < tls_suites; ++i) specs = specs + from_hex("000031");
    for (size_t i = 0; i < ssl2_specs; ++i) specs = specs + from_hex("010080");
    const ByteVector body = from_hex("01 0301") +
                            ByteVector{uint8_t(specs.size() >> 8), uint8_t(specs.size())} +
                            from_hex("0000 0010") + specs + pattern(16);
    return ByteVector{uint8_t(0x80 | body.size() >> 8), uint8_t(body.size())} + body;
  };
  Parties parties;
  for (const auto& [tls_suites, ssl2_specs, taken] :
       {std::tuple(492, 0, true), {492, 100, true}, {493, 0, false}}) {
    SspiEnd server(parties.server);
    server.receive(hello(tls_suites, ssl2_specs));
    EXPECT_EQ(server.status, taken ? SEC_I_CONTINUE_NEEDED : SEC_E_INTERNAL_ERROR) << tls_suites;
  }
}

TEST(TlsHandshake, AClientWithoutCertificateIsToldTheIssuersAndMayRepeatItsInput) {
  Parties parties(LATE_SIGNING);
  Connection connection(parties);
  SspiEnd& client = connection.client;
  connection.run_changing(1, [](Flight& flight) { flight.pop_back(); });

  ByteVector input = unit(HELLO_DONE, {}).bytes + from_hex("1603");
  SecBuffer in[2];
  SecBuffer out;
  const auto call = [&](SspiCredential& credential, size_t size) {
    in[0] = {ULONG(size), SECBUFFER_TOKEN, input.data()};
    SecBufferDesc inputs = {SECBUFFER_VERSION, 2, in};
    SecBufferDesc outputs = {SECBUFFER_VERSION, 1, &out};
    return client.sspi.InitializeSecurityContextA(&credential.handle, &client.context, nullptr, 0, 0, 0,
                                                  &inputs, 0, &client.context, &outputs, &client.attributes,
                                                  nullptr);
  };
  ASSERT_EQ(call(parties.client, input.size()), SEC_I_INCOMPLETE_CREDENTIALS);
  const auto issuers = attribute<SecPkgContext_IssuerListInfoEx>(client, SECPKG_ATTR_ISSUER_LIST_EX);
  ASSERT_EQ(issuers.cIssuers, 1u);
  EXPECT_TRUE(
      CertCompareCertificateName(X509_ASN_ENCODING, issuers.aIssuers, &tls_cast().root->pCertInfo->Subject));
  EXPECT_EQ(client.sspi.FreeContextBuffer(issuers.aIssuers), SEC_E_OK);

  SspiCredential other_anonymous(SECPKG_CRED_OUTBOUND, nullptr, own_engine());
  EXPECT_EQ(call(other_anonymous, input.size()), SEC_E_UNKNOWN_CREDENTIALS);
  EXPECT_EQ(call(parties.server, input.size()), SEC_E_UNKNOWN_CREDENTIALS);
  ASSERT_EQ(call(*parties.late_client, input.size()), SEC_I_CONTINUE_NEEDED);
  EXPECT_EQ(in[1].BufferType, SECBUFFER_EXTRA);
  EXPECT_EQ(in[1].cbBuffer, 2u);
  EXPECT_EQ(out.cbBuffer, 0u);

  ASSERT_EQ(call(*parties.late_client, 0), SEC_I_CONTINUE_NEEDED);
  connection.server.receive({static_cast<uint8_t*>(out.pvBuffer), out.cbBuffer});
  client.sspi.FreeContextBuffer(out.pvBuffer);
  EXPECT_EQ(connection.server.peer_name(), "CN=Signing");
}

size_t der_size(const X509_NAME& name) { return static_cast<size_t>(i2d_X509_NAME(&name, nullptr)); }

X509_NAME* name_of(std::string_view common_name) {
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", V_ASN1_UTF8STRING, text_bytes(common_name).data(),
                             int(common_name.size()), -1, 0);
  return name;
}

// The names in the server's CertificateRequest, once the client's hello has reached it.
std::vector<ByteVector> requested_names(SspiEnd& client, SspiEnd& server) {
  client.start();
  server.receive(std::exchange(client.outgoing, {}));
  const ByteVector flight = handshake_stream(server.outgoing);
  uint8_t type = 0;
  Bytes request;
  for (ByteReader messages(flight); type != CERTIFICATE_REQUEST;) {
    expect(messages.u8(type) && messages.u24_prefixed(request), "there is a CertificateRequest");
  }
  ByteReader in(request);
  Bytes certificate_types;
  Bytes names;
  expect(in.u8_prefixed(certificate_types) && in.u16_prefixed(names) && in.empty(), "it has its fields");
  std::vector<ByteVector> listed;
  for (ByteReader each(names); !each.empty();) {
    Bytes name;
    expect(each.u16_prefixed(name), "each name has its length");
    listed.push_back(to_vector(name));
  }
  return listed;
}

TEST(TlsHandshake, ACertificateRequestListsTheIssuersThatFitItsLength) {
  Parties parties(SIGNING);
  STACK_OF(X509_NAME)* const issuers = issuers_of(parties.server);
  ASSERT_EQ(sk_X509_NAME_num(issuers), 1);
  const size_t root_size = der_size(*sk_X509_NAME_value(issuers, 0));
  size_t name_size = 0;
  for (int number = 100; number < 400; ++number) {
    X509_NAME* name = name_of(std::to_string(number) + std::string(250, 'n'));
    name_size = der_size(*name);
    sk_X509_NAME_push(issuers, name);
  }

  SspiEnd client(parties.client, SERVER_NAME);
  SspiEnd server(parties.server, ASC_REQ_MUTUAL_AUTH);
  EXPECT_EQ(requested_names(client, server).size(), 1 + (0xFFFF - 2 - root_size) / (2 + name_size));

  sspi_exchange(client, server);
  EXPECT_EQ(server.peer_name(), "CN=Signing");
  EXPECT_TRUE(exchange_data(client, server));
}

// Each name costs its DER and a length of two bytes, and together they may fill the list's own 16-bit length.
TEST(TlsHandshake, ACertificateRequestFillsItsListToTheLastByte) {
  constexpr size_t NAME_COST = 2 + 600;
  constexpr size_t NAME_OVERHEAD = 21;  // the DER around a common name of 256 characters or more
  for (const size_t target : {0xFFFE, 0xFFFF, 0x10000}) {
    SCOPED_TRACE(target);
    Parties parties(SIGNING);
    STACK_OF(X509_NAME)* const issuers = issuers_of(parties.server);
    ASSERT_EQ(sk_X509_NAME_num(issuers), 1);
    size_t used = 2 + der_size(*sk_X509_NAME_value(issuers, 0));
    const auto add = [&](size_t size) {
      X509_NAME* name = name_of(std::string(size - NAME_OVERHEAD, 'n'));
      ASSERT_EQ(der_size(*name), size);
      sk_X509_NAME_push(issuers, name);
      used += 2 + size;
    };
    while (used + 2 * NAME_COST <= target) add(NAME_COST - 2);
    add(target - used - 2);
    ASSERT_EQ(used, target);

    SspiEnd client(parties.client, SERVER_NAME);
    SspiEnd server(parties.server, ASC_REQ_MUTUAL_AUTH);
    const std::vector<ByteVector> listed = requested_names(client, server);
    const auto count = static_cast<size_t>(sk_X509_NAME_num(issuers));
    EXPECT_EQ(listed.size(), target <= 0xFFFF ? count : count - 1);
    sspi_exchange(client, server);
    EXPECT_EQ(server.peer_name(), "CN=Signing");
  }
}

TEST(TlsHandshake, AContextDescribesItself) {
  Parties parties(STATIC);
  Connection connection(parties);
  SspiEnd& client = connection.run().client;
  const auto words = [](const auto& record) { return to_hex(bytes_of(record)); };
  EXPECT_EQ(words(attribute<SecPkgContext_StreamSizes>(client, SECPKG_ATTR_STREAM_SIZES)),
            words(std::array<DWORD, 5>{5, 4, 16379, 4, 1}));
  EXPECT_EQ(words(attribute<SecPkgContext_ConnectionInfo>(client, SECPKG_ATTR_CONNECTION_INFO)),
            words(std::array<DWORD, 7>{0x80, 0x661E, 256, 0x801E, 256, 0xAA1E, 1024}));
  EXPECT_EQ(words(attribute<SecPkgContext_ConnectionInfo>(connection.server, SECPKG_ATTR_CONNECTION_INFO)),
            words(std::array<DWORD, 7>{0x40, 0x661E, 256, 0x801E, 256, 0xAA1F, 1024}));
  EXPECT_EQ(der_of(Certificate(attribute<PCCERT_CONTEXT>(client, SECPKG_ATTR_REMOTE_CERT_CONTEXT))),
            der_of(tls_cast().server));
  const auto remote =
      attribute<SecPkgContext_RemoteCredentialInfo>(connection.server, SECPKG_ATTR_REMOTE_CRED);
  EXPECT_EQ(to_vector({remote.pbCertificateChain, remote.cbCertificateChain}),
            der_of(tls_cast().static_client));
  client.sspi.FreeContextBuffer(remote.pbCertificateChain);

  const Certificate brief = certificate_issue(
      {.name = "Brief", .container = "Static", .valid_until = std::chrono::days(30)}, *tls_cast().root);
  SspiCredential credential(SECPKG_CRED_OUTBOUND, brief.get(), own_engine());
  SspiEnd brief_client(credential, SERVER_NAME);
  brief_client.start();
  EXPECT_EQ(words(attribute<SecPkgContext_Lifespan>(brief_client, SECPKG_ATTR_LIFESPAN).tsExpiry),
            words(brief->pCertInfo->NotAfter));
  EXPECT_EQ(client.sspi.QueryContextAttributesA(&client.context, SECPKG_ATTR_SIZES, &client.attributes),
            SEC_E_UNSUPPORTED_FUNCTION);
}

TEST(TlsResumption, AnUnknownIdGetsAFullHandshakeAndNoNewId) {
  Parties parties;
  Connection connection(parties);
  EXPECT_TRUE(connection.adopt(client_hello(pattern(32), "0031")).run().works());
  EXPECT_TRUE(session_id_of(connection.flights[1][0]).empty());
  EXPECT_FALSE(Connection(parties).run().resumed());
}

TEST(TlsResumption, AnAnonymousSessionDoesNotBecomeAMutualOne) {
  Parties parties;
  Connection(parties).run();
  parties.auth = DECLINED;
  Connection again(parties);
  EXPECT_TRUE(again.run().resumed());
  EXPECT_FALSE(again.server.attributes & ASC_RET_MUTUAL_AUTH);
}

TEST(TlsResumption, ThreadsResumeOneSessionAtOnce) {
  Parties parties;
  Connection(parties).run();
  std::vector<std::future<int>> threads;
  for (int started = 0; started < 4; ++started) {
    threads.push_back(std::async(std::launch::async, [&] {
      int good = 0;
      for (int round = 0; round < 100; ++round) {
        Connection connection(parties);
        good += connection.run().resumed() && connection.works();
      }
      return good;
    }));
  }
  for (auto& thread : threads) EXPECT_EQ(thread.get(), 100);
}

TEST(TlsRenegotiation, AServerAsksForACertificateOnARunningConnection) {
  Parties parties(LATE_SIGNING);
  Connection connection(parties);
  SspiEnd& client = connection.client;
  SspiEnd& server = connection.server;
  server.requests &= ~ASC_REQ_MUTUAL_AUTH;
  ASSERT_TRUE(connection.run().works());

  // Data on either side of the request, and behind the client's hello, must not get lost.
  server.requests |= ASC_REQ_MUTUAL_AUTH;
  server.send(text_bytes("before"));
  server.start();
  server.send(text_bytes(" behind"));
  client.receive(std::exchange(server.outgoing, {}));
  client.send(text_bytes("meanwhile"));
  sspi_exchange(client, server);
  EXPECT_EQ(std::exchange(client.received, {}), to_vector(text_bytes("before behind")));
  EXPECT_EQ(std::exchange(server.received, {}), to_vector(text_bytes("meanwhile")));

  EXPECT_EQ(client.handshakes, 2u);
  EXPECT_EQ(server.peer_name(), "CN=Signing");
  EXPECT_TRUE(connection.works());
  EXPECT_TRUE(session_id_of(Connection(parties).run().flights[0][0]).empty())
      << "the first session was dropped";
}

TEST(TlsRenegotiation, ACertificateDoesNotCarryOverFromASessionThatWasNeverCached) {
  Parties parties(STATIC);
  Connection connection(parties);
  // It signals the binding, without which this engine's server would refuse the renegotiation.
  connection.adopt(client_hello(pattern(32), "0031 00ff")).run();
  ASSERT_EQ(connection.server.peer_name(), "CN=Static");
  connection.server.requests &= ~ASC_REQ_MUTUAL_AUTH;
  connection.server.start();
  sspi_exchange(connection.client, connection.server);
  EXPECT_EQ(connection.server.handshakes, 2u);
  EXPECT_EQ(connection.server.peer_name(), "");
}

TEST(TlsFailure, WhicheverProviderCallOrAllocationFailsNothingIsLeftBehind) {
  const InstalledProxy proxy(*tls_cast().proxy);
  Parties parties(LATE_SIGNING);
  const size_t handles = inprocess_live_handles();
  const HeapWatch heap;
  for (long* countdown : {&inprocess_calls_until_failure(), &HeapWatch::allocations_until_failure}) {
    for (long number = 1; *countdown <= 0; ++number) {
      *countdown = number;
      const bool worked = Connection(parties).run().works();
      ASSERT_TRUE(worked || *countdown <= 0);
      parties.forget_sessions();
      ASSERT_EQ(HeapWatch::live_blocks, 0) << number;
      ASSERT_EQ(inprocess_live_handles(), handles) << number;
    }
    *countdown = 0;
  }
}

}  // namespace
