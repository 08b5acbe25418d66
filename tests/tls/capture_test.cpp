// One captured connection, read with a proxy's private key and none of the package's code.
#include <openssl/bn.h>

#include "core/cipher_mac.h"
#include "core/hash.h"
#include "core/key_meshing.h"
#include "core/key_wrap.h"
#include "tests/support/core_setup.h"
#include "tests/tls/connection.h"

namespace {

using namespace wire;

// Not the server's set, so the client must follow each recipient's.
constexpr char KEY_SET[] = "1.2.643.2.2.33.2";
const ByteVector KEY_PARAMETERS = from_hex("3012 06072a850302022102 06072a850302021e01");
const ByteVector PRIVATE_KEY = pattern(32);

// base^PRIVATE_KEY mod p, all little-endian.
ByteVector power_of(Bytes base) {
  using Number = Owned<BIGNUM, BN_free>;
  const auto number = [](Bytes bytes) {
    return Number(BN_lebin2bn(bytes.data(), int(bytes.size()), nullptr));
  };
  const Owned<BN_CTX, BN_CTX_free> space(BN_CTX_new());
  const PublishedDomain domain(KEY_SET);
  const Number result(BN_new());
  BN_mod_exp(result.get(), number(base).get(), number(PRIVATE_KEY).get(),
             number(domain.without_table().p).get(), space.get());
  ByteVector bytes(128);
  BN_bn2lebinpad(result.get(), bytes.data(), int(bytes.size()));
  return bytes;
}

class TlsCapture : public testing::Test {
 protected:
  ByteVector hash(Bytes data) const {
    HashValue digest;
    hctx_digest(digest, data, sbox_table(*hash_box_));
    return to_vector(digest);
  }

  ByteVector hmac(Bytes key, Bytes data) const {
    const auto padded = [&](uint8_t pad) {
      ByteVector block = to_vector(key);
      for (uint8_t& byte : block) byte ^= pad;
      return block;
    };
    return hash(padded(0x5C) + hash(padded(0x36) + data));
  }

  ByteVector prf(Bytes secret, std::string_view label, Bytes seed, size_t size) const {
    const ByteVector input = to_vector(text_bytes(label)) + seed;
    ByteVector output;
    for (ByteVector a = hmac(secret, input); output.size() < size; a = hmac(secret, a)) {
      output = output + hmac(secret, a + input);
    }
    output.resize(size);
    return output;
  }

  static OwnedCipherContext cipher(Bytes key) { return cctx_create(nullptr, masked_create(nullptr, key)); }

  ByteVector unwrap_for_proxy(Bytes key_exchange) const {
    const ByteVector transport = der(0x30, der_at(key_exchange, {1, 0, 0}));
    EXPECT_EQ(to_hex(der_at(transport, {1, 0})), "2a850302021f01")
        << "the cipher set, though it is the default";
    EXPECT_EQ(der(0x30, der_at(transport, {1, 1, 0, 1})), KEY_PARAMETERS);
    const Bytes ephemeral_key = der_at(der_at(transport, {1, 1, 1}).subspan(1), {});

    const OwnedCipherContext kek = cipher(hash(power_of(ephemeral_key)));
    copy_bytes(kek->iv, der_at(transport, {1, 2}));
    cctx_diversify_kek(*kek, *cipher_box_, kek->iv);
    const ByteVector wrapped = to_vector(der_at(transport, {0, 0})) + der_at(transport, {0, 1});
    const OwnedSecret premaster = masked_unwrap(nullptr, wrapped, *kek, *cipher_box_);
    expect(premaster != nullptr, "the premaster secret's MAC holds");
    return revealed(*premaster);
  }

  // The records that one side (0 the client, 1 the server) must have sent for these plaintexts.
  ByteVector seal(Bytes key_block, size_t side,
                  const std::vector<std::pair<Content, ByteVector>>& plaintexts) const {
    const OwnedCipherContext stream = cipher(key_block.subspan(64 + 32 * side, 32));
    copy_bytes(stream->feedback, key_block.subspan(128 + 8 * side, 8));
    ByteVector records;
    ByteVector sequence_number(8);
    for (const auto& [content, plaintext] : plaintexts) {
      const OwnedCipherContext mac_key = cipher(key_block.subspan(32 * side, 32));
      cctx_process_mac(sequence_number + record(content, plaintext), *mac_key, *cipher_box_);
      CipherMac mac;
      cctx_mac_final(mac, *mac_key, *cipher_box_);
      ByteVector body = plaintext + mac;
      cctx_process(body, *stream, *cipher_box_, CIPHER_MODE_CFB_ENCRYPT);
      records = records + record(content, body);
      ++sequence_number.back();
    }
    return records;
  }

 private:
  ScopedHeaps heaps_;
  OwnedBuffer hash_box_ = published_sbox("1.2.643.2.2.30.1");
  OwnedBuffer cipher_box_ = published_sbox("1.2.643.2.2.31.1");
};

TEST_F(TlsCapture, AProxysPrivateKeyGivesBothFinishedValuesAndTheFirstRecords) {
  const ByteVector public_key = from_hex("06000000 1e2e0000 4d414731 00040000") + KEY_PARAMETERS +
                                power_of(PublishedDomain(KEY_SET).without_table().a);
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
  const ByteVector secret = hash(prf(premaster, "master secret", client_random + server_random, 48));
  const ByteVector key_block = prf(secret, "key expansion", server_random + client_random, 144);
  const ByteVector client_finished = message(FINISHED, prf(secret, "client finished", hash(transcript), 12));
  const ByteVector server_finished =
      message(FINISHED, prf(secret, "server finished", hash(transcript + client_finished), 12));

  EXPECT_EQ(flights[2].back().bytes + connection.client.outgoing,
            seal(key_block, 0, {{HANDSHAKE, client_finished}, {DATA, data}}));
  EXPECT_EQ(flights[3].back().bytes + connection.server.outgoing,
            seal(key_block, 1, {{HANDSHAKE, server_finished}, {DATA, data}}));
}

}  // namespace
