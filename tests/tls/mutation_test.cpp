// Seeded mutations of recorded flights and records, 50,000 in all, each played to a fresh end.
#include <random>

#include "tests/support/inprocess.h"
#include "tests/tls/connection.h"

namespace {

using namespace wire;

// Suite 0x0031 with a signing client and a proxy, or 0x0021 with a static one, by the parameter's lowest
// bit; the parameter also seeds the mutations.
class TlsMutation : public testing::TestWithParam<int> {
 protected:
  TlsMutation() {
    Connection connection(parties);
    if (suite_21) connection.adopt(client_hello({}, "0021"));
    flights = connection.run().flights;
    parties.forget_sessions();
  }

  // The credentials outlive this, so a handle that is left shows.
  void repeat(size_t rounds, const std::function<void()>& round) {
    const size_t handles = inprocess_live_handles();
    const HeapWatch heap;
    while (rounds-- > 0 && !HasFailure()) round();
    parties.forget_sessions();
    EXPECT_EQ(HeapWatch::live_blocks, 0);
    EXPECT_EQ(inprocess_live_handles(), handles);
  }

  size_t below(size_t limit) { return random_() % limit; }

  void mutate(ByteVector& bytes) {
    constexpr uint8_t TELLING[] = {0x00, 0x01, 0x04, 0x20, 0x21, 0x30, 0x7F, 0x80, 0x81, 0x82, 0xA0, 0xFF};
    for (size_t changes = 1 + below(3); changes > 0 && !bytes.empty(); --changes) {
      // Lengths and types crowd at the front.
      const auto place =
          bytes.begin() + below(below(3) == 0 ? std::min<size_t>(bytes.size(), 12) : bytes.size());
      switch (below(6)) {
        case 0: *place ^= 1 << below(8); break;
        case 1: *place = TELLING[below(std::size(TELLING))]; break;
        case 2: *place += below(2) ? 1 : -1; break;
        case 3: bytes.erase(place, place + 1 + below(std::min<size_t>(bytes.end() - place, 8))); break;
        case 4: bytes.insert(place, 1 + below(8), uint8_t(below(256))); break;
        default: bytes.erase(place, bytes.end());
      }
    }
  }

  // The whole record; or the message, in a record of the right length; or the body, with both lengths right.
  ByteVector mutated(const Unit& original) {
    const size_t layer = original.type == CHANGE || original.type == SEALED ? 0 : below(4);
    ByteVector bytes = to_vector(layer == 0   ? original.bytes
                                 : layer == 1 ? original.record_body()
                                              : original.body());
    mutate(bytes);
    return layer == 0 ? bytes : layer == 1 ? record(HANDSHAKE, bytes) : unit(original.type, bytes).bytes;
  }

  // A recorded flight is good for another handshake right up to its Finished.
  void play(SspiEnd& end, const Flight& flight) {
    const size_t target = below(flight.size());
    for (size_t index = 0; index < flight.size(); ++index) {
      end.receive(index == target ? mutated(flight[index]) : flight[index].bytes);
    }
    EXPECT_FALSE(end.connected());
  }

  const bool suite_21 = GetParam() % 2 != 0;
  const InstalledProxy proxy{*tls_cast().proxy};
  Parties parties{suite_21 ? ClientAuth::STATIC : ClientAuth::SIGNING};
  std::vector<Flight> flights;

 private:
  std::mt19937 random_{static_cast<uint32_t>(GetParam())};
};

// Each full handshake of this one is slow on 32-bit limbs, so its rounds are shared among parts that run
// side by side.
class TlsRecordMutation : public TlsMutation {};
constexpr int RECORD_PARTS = 4;

TEST_P(TlsMutation, OfClientHellos) {
  const Unit ssl2_form = {SEALED, from_hex("801f 01 0301 0006 0000 0010 010080 000031") + pattern(16)};
  const Unit hellos[] = {flights[0][0], client_hello(pattern(32), "002f 0021 0031"), ssl2_form};
  repeat(15'000, [&] {
    Connection connection(parties);
    play(connection.server, {hellos[below(std::size(hellos))]});
  });
}

TEST_P(TlsMutation, OfTheServersFlight) {
  repeat(2'000, [&] {
    Connection connection(parties);
    connection.client.start();
    play(connection.client, flights[1]);
  });
}

TEST_P(TlsMutation, OfTheClientsFlight) {
  repeat(2'000, [&] {
    Connection connection(parties);
    connection.server.receive(flights[0][0].bytes);
    play(connection.server, flights[2]);
  });
}

// Half are damaged on the way. The others are damaged by the peer before it seals them, and so get past the
// MAC.
TEST_P(TlsRecordMutation, OfRecordsOnARunningConnection) {
  const std::pair<Content, ByteVector> plaintexts[] = {{DATA, pattern(20)},
                                                       {ALERT, from_hex("0170 0100")},
                                                       {CIPHER_CHANGE, from_hex("01")},
                                                       {HANDSHAKE, message(HELLO_REQUEST, {})},
                                                       {HANDSHAKE, to_vector(flights[0][0].record_body())}};
  repeat(6'000 / RECORD_PARTS, [&] {
    Connection connection(parties);
    connection.run();
    const bool to_server = below(2);
    SspiEnd& sender = to_server ? connection.client : connection.server;
    SspiEnd& receiver = to_server ? connection.server : connection.client;
    auto [content, plaintext] = plaintexts[below(std::size(plaintexts))];
    const bool on_the_way = below(2);
    if (!on_the_way) mutate(plaintext);
    ByteVector bytes = sealed_by(sender, content, plaintext);
    if (on_the_way) mutate(bytes);
    receiver.receive(bytes);
    if (!receiver.received.empty()) {
      EXPECT_EQ(receiver.received, plaintext);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(, TlsMutation, testing::Values(0, 1));
INSTANTIATE_TEST_SUITE_P(, TlsRecordMutation, testing::Range(0, 2 * RECORD_PARTS));

}  // namespace
