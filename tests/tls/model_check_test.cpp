// Handshakes of both suites and every kind of client, read with the server's private key by a model that
// shares none of the package's code.
#include "tests/tls/connection.h"
#include "tests/tls/model.h"

namespace {

using namespace wire;
using enum ClientAuth;

constexpr size_t RANDOM_SIZE = 32;
constexpr size_t FINISHED_SIZE = 12;
constexpr char TEST_HASH_SET[] = "1.2.643.2.2.30.0";
const ByteVector SERVER_X = pattern(32);

// The server's exchange key, made where the test chose its private value. It is the key that the certificate
// from planted_server() names.
struct PlantedKey {
  static inline CspOperationTable real;
  static inline std::string key_set;
  static inline std::string hash_set;

  static BOOL WINAPI get_user_key(HCRYPTPROV provider, DWORD /*key_spec*/, HCRYPTKEY* key) {
    CRYPT_DATA_BLOB x = {size_of(SERVER_X), const_cast<BYTE*>(SERVER_X.data())};
    if (!real.CPGenKey(provider, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN | CRYPT_EXPORTABLE, key))
      return FALSE;
    const auto set = [&](DWORD parameter, const void* value) {
      return real.CPSetKeyParam(provider, *key, parameter, static_cast<const BYTE*>(value), 0);
    };
    if (set(KP_KEY_PARAM_SET, key_set.c_str()) && set(KP_HASH_PARAM_SET, hash_set.c_str()) && set(KP_X, &x)) {
      return TRUE;
    }
    real.CPDestroyKey(provider, *key);
    return FALSE;
  }
};

// What a handshake should have put on the wire.
struct Expectation {
  bool suite_21;
  ByteVector client_random;
  ByteVector hashed_hello;  // what the handshake hash began with, when that is not the first flight
  const CERT_CONTEXT* client_certificate;
  bool static_agreement;
  const CERT_CONTEXT* server_certificate;
  std::vector<ByteVector> proxies = {};
};

ByteVector der_of_name(const CERT_NAME_BLOB& name) { return to_vector({name.pbData, name.cbData}); }

// Seconds since 1970 at the front of a random.
void expect_time_of(Bytes random) {
  const uint32_t seconds = uint32_t(random[0]) << 24 | uint32_t(random[1]) << 16 | random[2] << 8 | random[3];
  EXPECT_NEAR(double(seconds), double(std::time(nullptr)), 60);
}

// A sender's certificate as its suite carries it.
void expect_certificate(Bytes body, bool suite_21, const CERT_CONTEXT* certificate) {
  std::vector<ByteVector> sent;
  if (certificate) sent.push_back(to_vector({certificate->pbCertEncoded, certificate->cbCertEncoded}));
  if (suite_21) {
    EXPECT_EQ(to_vector(body), sent.empty() ? ByteVector() : sent[0]);
  } else {
    EXPECT_EQ(read_certificate_list(body), sent);
  }
}

// Every message of the handshake, read by the model. Its key exchange, signature and Finished values are
// checked in expect_standard_records().
void expect_standard_messages(const std::vector<Flight>& flights, const Expectation& expected) {
  const uint16_t suite = expected.suite_21 ? 0x0021 : 0x0031;
  const bool own_hello = !expected.suite_21 && expected.hashed_hello.empty();
  for (size_t number = 0; number < flights.size(); ++number) {
    for (const Unit& each : flights[number]) {
      SCOPED_TRACE(testing::Message() << "flight " << number << ", type " << int(each.type));
      switch (each.type) {
        case CLIENT_HELLO: {
          const HelloFields hello = read_client_hello(each.body());
          EXPECT_EQ(hello.version, 0x0301);
          EXPECT_EQ(hello.random, expected.client_random);
          EXPECT_TRUE(hello.session_id.empty());
          EXPECT_EQ(hello.compression, ByteVector{0});
          if (!own_hello) break;  // the test's
          expect_time_of(hello.random);
          ASSERT_GE(hello.suites.size(), 2u);
          EXPECT_EQ(std::vector(hello.suites.begin(), hello.suites.begin() + 2),
                    (std::vector<uint16_t>{0x0021, 0x0031}));
          break;
        }
        case SERVER_HELLO: {
          const HelloFields hello = read_server_hello(each.body());
          EXPECT_EQ(hello.version, 0x0301);
          expect_time_of(hello.random);
          EXPECT_EQ(hello.session_id.size(), 32u);
          EXPECT_EQ(hello.suites, std::vector{suite});
          EXPECT_EQ(hello.compression, ByteVector{0});
          break;
        }
        case CERTIFICATE:
          expect_certificate(each.body(), expected.suite_21,
                             number == 1 ? expected.server_certificate : expected.client_certificate);
          break;
        case PROXY_LIST:
          EXPECT_FALSE(expected.suite_21);
          EXPECT_EQ(read_proxy_list(each.body()), expected.proxies);
          break;
        case CERTIFICATE_REQUEST: {
          const CertificateRequestFields request = read_certificate_request(each.body());
          EXPECT_EQ(request.types, ByteVector{21});
          EXPECT_EQ(request.names, std::vector<ByteVector>{der_of_name(tls_cast().root->pCertInfo->Subject)});
          break;
        }
        case HELLO_DONE: EXPECT_TRUE(each.body().empty()); break;
        case KEY_EXCHANGE:
          if (!expected.suite_21) {
            EXPECT_EQ(read_key_exchange_recipients(each.body()), expected.proxies);
          }
          break;
        case CERTIFICATE_VERIFY: EXPECT_EQ(each.body().size(), 64u); break;
        case CHANGE: EXPECT_EQ(to_hex(each.bytes), "140301000101"); break;
        case SEALED: break;  // the Finished, in expect_standard_records()
        default: ADD_FAILURE() << "the model has no reader for this message";
      }
    }
  }
  EXPECT_EQ(types(flights.at(1)).back(), HELLO_DONE);
  EXPECT_EQ(!expected.proxies.empty(), std::ranges::count(types(flights.at(1)), PROXY_LIST) == 1);
}

class TlsAgainstModel : public testing::Test {
 protected:
  // The key set is the static client's, so that its key can meet the server's.
  static Certificate planted_server(const std::string& hash_set) {
    PlantedKey::key_set = certified_key(*tls_cast().static_client).key_set;
    PlantedKey::hash_set = hash_set;
    const ByteVector y = TlsModel::public_value(PlantedKey::key_set, SERVER_X);
    return certificate_issue({.name = SERVER_NAME,
                              .container = SERVER_NAME,
                              .usages = {szOID_PKIX_KP_SERVER_AUTH},
                              .public_key = public_key_blob(PlantedKey::key_set, hash_set, y)},
                             *tls_cast().root);
  }

  static void plant_key(Parties& parties) {
    CspOperationTable& operations = provider_operations(parties.server);
    PlantedKey::real = operations;
    operations.CPGetUserKey = PlantedKey::get_user_key;
  }

  // The premaster secret, read from the client's key exchange with the server's private key.
  ByteVector premaster_of(Bytes key_exchange, const Expectation& expected) const {
    // Suite 0x0021 sends the transport for the server alone, 0x0031 a list of them.
    const ByteVector transport =
        expected.suite_21 ? to_vector(key_exchange) : der(0x30, der_at(key_exchange, {0}));
    const bool ephemeral = has_ephemeral_key(transport);
    EXPECT_EQ(ephemeral, !expected.static_agreement);

    ByteVector peer_y;
    if (ephemeral) {
      EXPECT_EQ(oid_text(der_at(transport, {1, 1, 0, 1, 0})), PlantedKey::key_set);
      EXPECT_EQ(oid_text(der_at(transport, {1, 1, 0, 1, 1})), PlantedKey::hash_set);
      peer_y = to_vector(der_at(der_at(transport, {1, 1, 1}).subspan(1), {}));
    } else {
      peer_y = certified_key(*expected.client_certificate).y;
    }
    const ByteVector kek = model_.agreed_key(PlantedKey::key_set, PlantedKey::hash_set, peer_y, SERVER_X);
    return model_.unwrap(transport, kek);
  }

  // Both Finished values, the client's signature and the first records of data in each direction.
  void expect_standard_records(Connection& connection, const Expectation& expected) const {
    std::vector<Flight>& flights = connection.flights;
    ASSERT_EQ(flights.size(), 4u);
    expect_standard_messages(flights, expected);
    const ByteVector data = pattern(3000);  // across key meshing
    connection.client.send(data);
    connection.server.send(data);
    connection.server.start();  // which asks for another handshake

    ByteVector transcript = expected.hashed_hello;
    ByteVector signed_part;
    for (const Flight& flight : flights) {
      for (const Unit& each : flight) {
        if (each.type == CERTIFICATE_VERIFY) signed_part = transcript;
        if (each.type != CHANGE && each.type != SEALED) transcript = transcript + each.record_body();
      }
    }
    const ByteVector server_random = to_vector(flights[1][0].body().subspan(2, RANDOM_SIZE));
    const ByteVector premaster = premaster_of(find(flights[2], KEY_EXCHANGE).body(), expected);
    ASSERT_FALSE(premaster.empty()) << "the premaster secret's MAC holds";

    const bool signs = expected.client_certificate && !expected.static_agreement;
    ASSERT_EQ(signs, !signed_part.empty());
    if (signs) {
      const CertifiedKey client = certified_key(*expected.client_certificate);
      EXPECT_TRUE(TlsModel::signature_holds(client.key_set, client.y, model_.hash(signed_part),
                                            find(flights[2], CERTIFICATE_VERIFY).body()));
    }

    const ByteVector secret = model_.prf_secret(premaster, expected.client_random, server_random);
    const ByteVector client_finished =
        message(FINISHED, model_.prf(secret, "client finished", model_.hash(transcript), FINISHED_SIZE));
    const ByteVector server_finished = message(
        FINISHED,
        model_.prf(secret, "server finished", model_.hash(transcript + client_finished), FINISHED_SIZE));
    const auto keys = [&](size_t side) {
      return model_.record_keys(secret, expected.client_random, server_random, expected.suite_21, side);
    };
    EXPECT_EQ(to_hex(flights[2].back().bytes + connection.client.outgoing),
              to_hex(model_.seal(keys(0), {{HANDSHAKE, client_finished}, {DATA, data}})));
    EXPECT_EQ(
        to_hex(flights[3].back().bytes + connection.server.outgoing),
        to_hex(model_.seal(
            keys(1), {{HANDSHAKE, server_finished}, {DATA, data}, {HANDSHAKE, message(HELLO_REQUEST, {})}})));
  }

  TlsModel model_;
};

TEST_F(TlsAgainstModel, TheModelGivesThePublishedAnswers) {
  const DataSection tls = known_answers("tls").front();
  const ByteVector randoms = tls.bytes("client_random") + tls.bytes("server_random");
  const ByteVector master = model_.prf(tls.bytes("premaster"), "master secret", randoms, 48);
  EXPECT_EQ(master, tls.bytes("master"));
  const ByteVector secret = model_.hash(master);
  EXPECT_EQ(model_.prf_secret(tls.bytes("premaster"), tls.bytes("client_random"), tls.bytes("server_random")),
            secret);
  const ByteVector block = tls.bytes("key_block");
  EXPECT_EQ(model_.prf(secret, "key expansion", tls.bytes("server_random") + tls.bytes("client_random"),
                       block.size()),
            block);
  EXPECT_EQ(model_.prf(secret, "client finished", tls.bytes("handshake_hash"), FINISHED_SIZE),
            tls.bytes("client_finished"));

  for (const DataSection& agreement : known_answers("agreement")) {
    EXPECT_EQ(model_.agreed_key(agreement.text("set"), agreement.text("hash_set"), agreement.bytes("peer_y"),
                                agreement.bytes("x")),
              agreement.bytes("agreed_key"));
  }
  const DataSection wrap = known_answers("wrap").front();
  const ByteVector transport =
      der(0x30, der(0x30, der(0x04, Bytes(wrap.bytes("encrypted_key_and_mac")).first(32)) +
                              der(0x04, Bytes(wrap.bytes("encrypted_key_and_mac")).last(4))) +
                    der(0xA0, der(0x06, from_hex("2a850302021f01")) + der(0x04, wrap.bytes("ukm"))));
  EXPECT_EQ(model_.unwrap(transport, wrap.bytes("kek")), wrap.bytes("key"));

  for (const DataSection& signature : known_answers("signature")) {
    const std::string set = signature.text("set");
    const ByteVector y = signature.bytes("y");
    EXPECT_EQ(TlsModel::public_value(set, signature.bytes("x")), y) << set;
    ByteVector r_then_s = signature.bytes("r_then_s");
    EXPECT_TRUE(TlsModel::signature_holds(set, y, signature.bytes("h"), r_then_s)) << set;
    r_then_s[40] ^= 1;
    EXPECT_FALSE(TlsModel::signature_holds(set, y, signature.bytes("h"), r_then_s)) << set;
  }
}

TEST_F(TlsAgainstModel, EachSuiteAndKindOfClientFollowsTheStandard) {
  const struct {
    bool suite_21;
    ClientAuth auth;
    const char* server_hash_set;
    bool static_agreement;
  } rows[] = {
      {false, NONE, OID_DEFAULT_HASH_SET, false},
      {true, NONE, OID_DEFAULT_HASH_SET, false},
      {false, STATIC, OID_DEFAULT_HASH_SET, true},
      {true, STATIC, OID_DEFAULT_HASH_SET, true},
      {false, SIGNING, OID_DEFAULT_HASH_SET, false},
      {true, SIGNING, OID_DEFAULT_HASH_SET, false},
      // The client's key can meet the server's only if both hash with the same set.
      {true, STATIC, TEST_HASH_SET, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "suite 21 " << row.suite_21 << ", auth " << static_cast<int>(row.auth)
                                    << ", server hash set " << row.server_hash_set);
    const Certificate server = planted_server(row.server_hash_set);
    Parties parties(row.auth, server.get());
    plant_key(parties);
    Connection connection(parties);
    if (row.suite_21) connection.adopt(client_hello({}, "0021"));
    connection.run();
    ASSERT_EQ(connection.server.status, SEC_E_OK);
    ASSERT_EQ(connection.client.status, SEC_E_OK);
    const CERT_CONTEXT* client_certificate = row.auth == STATIC    ? tls_cast().static_client.get()
                                             : row.auth == SIGNING ? tls_cast().signing_client.get()
                                                                   : nullptr;
    expect_standard_records(connection, {row.suite_21,
                                         to_vector(connection.flights[0][0].body().subspan(2, RANDOM_SIZE)),
                                         {},
                                         client_certificate,
                                         row.static_agreement,
                                         server.get()});
  }
}

TEST_F(TlsAgainstModel, TheProxyListAndTheTransportForTheProxyFollowTheStandard) {
  const InstalledProxy proxy(*tls_cast().proxy);
  const Certificate server = planted_server(OID_DEFAULT_HASH_SET);
  Parties parties(NONE, server.get());
  plant_key(parties);
  Connection connection(parties);
  connection.run();
  ASSERT_EQ(connection.client.status, SEC_E_OK);
  expect_standard_records(connection, {false,
                                       to_vector(connection.flights[0][0].body().subspan(2, RANDOM_SIZE)),
                                       {},
                                       nullptr,
                                       false,
                                       server.get(),
                                       {der_of(tls_cast().proxy)}});
}

// The hash covers the hello without its two-byte header, and the challenge ends the client random.
TEST_F(TlsAgainstModel, AHelloInSsl2FormIsHashedAndTakenAsTheStandardSays) {
  for (const size_t challenge_size : {16, 32, 40}) {
    SCOPED_TRACE(challenge_size);
    const ByteVector challenge = from_hex("a5") + pattern(challenge_size - 1);
    const ByteVector hello = from_hex("01 0301 0006 0000") + ByteVector{0, uint8_t(challenge_size)} +
                             from_hex("010080 000031") + challenge;
    ByteVector client_random(RANDOM_SIZE);
    const Bytes taken = Bytes(challenge).first(std::min(challenge_size, RANDOM_SIZE));
    copy_bytes(MutableBytes(client_random).last(taken.size()), taken);

    const Certificate server = planted_server(OID_DEFAULT_HASH_SET);
    Parties parties(NONE, server.get());
    plant_key(parties);
    Connection connection(parties);
    connection.adopt_ssl2(ByteVector{0x80, uint8_t(hello.size())} + hello).run();
    ASSERT_EQ(connection.server.status, SEC_E_OK);
    ASSERT_EQ(connection.client.status, SEC_E_OK);
    expect_standard_records(connection, {false, client_random, hello, nullptr, false, server.get()});
  }
}

}  // namespace
