// One captured connection, read with a proxy's private key and none of the package's code.
#include "tests/tls/connection.h"
#include "tests/tls/model.h"

namespace {

using namespace wire;

// Not the server's set, so the client must follow each recipient's.
constexpr char KEY_SET[] = "1.2.643.2.2.33.2";
const ByteVector KEY_PARAMETERS = from_hex("3012 06072a850302022102 06072a850302021e01");
const ByteVector PRIVATE_KEY = pattern(32);

class TlsCapture : public testing::Test {
 protected:
  ByteVector unwrap_for_proxy(Bytes key_exchange) const {
    const ByteVector transport = der(0x30, der_at(key_exchange, {1, 0, 0}));
    EXPECT_EQ(to_hex(der_at(transport, {1, 0})), "2a850302021f01")
        << "the cipher set, though it is the default";
    EXPECT_EQ(der(0x30, der_at(transport, {1, 1, 0, 1})), KEY_PARAMETERS);
    const Bytes ephemeral_key = der_at(der_at(transport, {1, 1, 1}).subspan(1), {});
    const ByteVector premaster = model_.unwrap(
        transport, model_.agreed_key(KEY_SET, OID_DEFAULT_HASH_SET, ephemeral_key, PRIVATE_KEY));
    expect(!premaster.empty(), "the premaster secret's MAC holds");
    return premaster;
  }

  TlsModel model_;
};

TEST_F(TlsCapture, AProxysPrivateKeyGivesBothFinishedValuesAndTheFirstRecords) {
  const ByteVector public_key =
      public_key_blob(KEY_SET, OID_DEFAULT_HASH_SET, TlsModel::public_value(KEY_SET, PRIVATE_KEY));
  const Certificate proxy = certificate_issue(
      {.name = "Reader", .container = "Proxy", .usages = {PROXY_USAGE}, .public_key = public_key},
      *tls_cast().root);
  const InstalledProxy installed(*proxy);
  Parties parties(ClientAuth::SIGNING);
  Connection connection(parties);
  std::vector<Flight>& flights = connection.run().flights;
  ASSERT_EQ(flights.size(), 4u);
  const ByteVector data = pattern(3000);  // across key meshing
  connection.client.send(data);
  connection.server.send(data);

  ByteVector transcript;
  for (const Flight& flight : flights) {
    for (const Unit& each : flight) {
      if (each.type != CHANGE && each.type != SEALED) transcript = transcript + each.record_body();
    }
  }
  const ByteVector client_random = to_vector(flights[0][0].body().subspan(2, 32));
  const ByteVector server_random = to_vector(flights[1][0].body().subspan(2, 32));
  const ByteVector premaster = unwrap_for_proxy(find(flights[2], KEY_EXCHANGE).body());
  const ByteVector secret = model_.prf_secret(premaster, client_random, server_random);
  const ByteVector client_finished =
      message(FINISHED, model_.prf(secret, "client finished", model_.hash(transcript), 12));
  const ByteVector server_finished =
      message(FINISHED, model_.prf(secret, "server finished", model_.hash(transcript + client_finished), 12));

  const auto keys = [&](size_t side) {
    return model_.record_keys(secret, client_random, server_random, false, side);
  };
  EXPECT_EQ(flights[2].back().bytes + connection.client.outgoing,
            model_.seal(keys(0), {{HANDSHAKE, client_finished}, {DATA, data}}));
  EXPECT_EQ(flights[3].back().bytes + connection.server.outgoing,
            model_.seal(keys(1), {{HANDSHAKE, server_finished}, {DATA, data}}));
}

}  // namespace
