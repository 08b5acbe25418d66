// EncryptMessage and DecryptMessage.
#include "tests/tls/connection.h"

namespace {

using namespace wire;

class TlsRecords : public testing::Test {
 protected:
  static SECURITY_STATUS encrypt(SspiEnd& end, std::vector<SecBuffer> buffers) {
    SecBufferDesc message = {SECBUFFER_VERSION, ULONG(buffers.size()), buffers.data()};
    return end.sspi.EncryptMessage(&end.context, 0, &message, 0);
  }

  static SecBuffer buffer(MutableBytes bytes) { return {ULONG(bytes.size()), SECBUFFER_DATA, bytes.data()}; }

  // The input ends right before a page without access.
  SECURITY_STATUS decrypt(SspiEnd& end, Bytes bytes, ULONG count = 4) {
    input.emplace(bytes);
    parts = {SecBuffer{}, buffer(input->bytes())};
    SecBufferDesc message = {SECBUFFER_VERSION, count, parts.data()};
    return end.sspi.DecryptMessage(&end.context, &message, 0, nullptr);
  }

  // The type and length of each buffer.
  std::string layout() const {
    std::string text;
    for (const SecBuffer& part : parts) {
      text += std::to_string(part.BufferType) + ":" + std::to_string(part.cbBuffer) + " ";
    }
    return text;
  }

  ByteVector sealed(Bytes data) {
    client.send(data);
    return std::exchange(client.outgoing, {});
  }

  Parties parties;
  Connection connection{parties};
  SspiEnd& client = connection.client;
  SspiEnd& server = connection.server;
  std::optional<GuardedBytes> input;
  std::array<SecBuffer, 4> parts;
};

TEST_F(TlsRecords, NoDataPassesBeforeTheHandshakeIsComplete) {
  ByteVector bytes(20);
  for (const size_t last_flight : {0, 1, 2}) {
    Connection halted(parties);
    halted.run_changing(last_flight + 1, [](Flight& flight) { flight.clear(); });
    SspiEnd& waiting = last_flight % 2 == 0 ? halted.client : halted.server;
    EXPECT_EQ(encrypt(waiting, {buffer(bytes), buffer(bytes), buffer(bytes)}), SEC_E_INTERNAL_ERROR);
    EXPECT_EQ(decrypt(waiting, record(DATA, pattern(10))), SEC_E_INTERNAL_ERROR);
  }
}

TEST_F(TlsRecords, EncryptionChecksItsBuffersAndTakesThemApartOrTogether) {
  connection.run();
  const GuardedBytes header(ByteVector(5));
  const GuardedBytes trailer(ByteVector(4));
  ByteVector data = pattern(16380);
  const auto with = [&](size_t header_size, size_t data_size, size_t trailer_size) {
    return encrypt(client,
                   {buffer(header.bytes().last(header_size)), buffer(MutableBytes(data).first(data_size)),
                    buffer(trailer.bytes().last(trailer_size))});
  };
  EXPECT_EQ(encrypt(client, {buffer(header.bytes()), buffer(data)}), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(with(4, 10, 4), SEC_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(with(5, 10, 3), SEC_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(with(5, 16380, 4), SEC_E_INTERNAL_ERROR);
  EXPECT_EQ(with(5, 0, 4), SEC_E_OK);

  // None of those has used up a sequence number.
  ASSERT_EQ(with(5, 16379, 4), SEC_E_OK);
  EXPECT_EQ(to_hex(header.bytes()), "1703013fff");
  server.receive(to_vector(header.bytes()) + Bytes(data).first(16379) + trailer.bytes());
  EXPECT_EQ(std::exchange(server.received, {}), pattern(16379));

  for (int count = 0; count < 300; ++count) server.receive(sealed(pattern(1)));
  EXPECT_EQ(server.received.size(), 300u);
}

TEST_F(TlsRecords, DecryptionReportsWhatIsMissingAndWhatIsLeft) {
  connection.run();
  const ByteVector whole = sealed(pattern(96));
  EXPECT_EQ(decrypt(server, Bytes(whole).first(3)), SEC_E_INCOMPLETE_MESSAGE);
  EXPECT_EQ(layout(), "1:3 4:2 0:0 0:0 ");
  EXPECT_EQ(decrypt(server, Bytes(whole).first(60)), SEC_E_INCOMPLETE_MESSAGE);
  EXPECT_EQ(layout(), "1:60 4:45 0:0 0:0 ");
  EXPECT_EQ(decrypt(server, from_hex("8032010301") + pattern(15)), SEC_E_INCOMPLETE_MESSAGE);
  EXPECT_EQ(layout(), "1:20 4:32 0:0 0:0 ");
  EXPECT_EQ(decrypt(server, from_hex("1703014800")), SEC_E_INCOMPLETE_MESSAGE);
  EXPECT_EQ(decrypt(server, from_hex("1703014801")), SEC_E_INVALID_TOKEN);
  EXPECT_EQ(decrypt(server, whole, 3), SEC_E_INTERNAL_ERROR);

  EXPECT_EQ(decrypt(server, whole + pattern(3)), SEC_E_OK);
  EXPECT_EQ(layout(), "7:5 1:96 6:4 5:3 ");
  EXPECT_EQ(decrypt(server, sealed_by(client, ALERT, from_hex("0170")) + pattern(3)), SEC_E_OK);
  EXPECT_EQ(layout(), "7:5 1:0 0:0 5:3 ");
  EXPECT_EQ(decrypt(server, sealed_by(client, HANDSHAKE, from_hex("01")) + pattern(3)), SEC_I_RENEGOTIATE);
  EXPECT_EQ(layout(), "0:0 0:0 0:0 5:13 ");
}

TEST_F(TlsRecords, ADamagedRecordShowsNothingAndEndsTheConnection) {
  connection.run();
  ByteVector damaged = sealed(pattern(40));
  damaged.back() ^= 1;
  EXPECT_EQ(decrypt(server, damaged), SEC_E_MESSAGE_ALTERED);
  EXPECT_EQ(to_vector(input->bytes().subspan(HEADER_SIZE)), ByteVector(44));
  EXPECT_EQ(decrypt(server, sealed(pattern(40))), SEC_E_MESSAGE_ALTERED);
  EXPECT_EQ(decrypt(client, record(DATA, pattern(3))), SEC_E_DECRYPT_FAILURE);
}

TEST_F(TlsRecords, ACloseNotifyEndsOneDirection) {
  connection.run();
  for (const char* hex : {"010000", "02000000"}) {
    ByteVector type = from_hex(hex);
    SecBuffer token = buffer(type);
    SecBufferDesc request = {SECBUFFER_VERSION, 1, &token};
    EXPECT_EQ(client.sspi.ApplyControlToken(&client.context, &request), SEC_E_INVALID_TOKEN);
  }
  client.start();
  EXPECT_EQ(std::exchange(client.status, SEC_E_OK), -1);
  client.shut_down();
  EXPECT_EQ(decrypt(server, client.outgoing), SEC_I_CONTEXT_EXPIRED);
  EXPECT_EQ(decrypt(server, sealed(pattern(1))), SEC_E_CONTEXT_EXPIRED);

  server.send(pattern(9));
  server.shut_down();
  client.receive(server.outgoing);
  EXPECT_EQ(client.received, pattern(9));
  EXPECT_TRUE(client.closed);
}

TEST_F(TlsRecords, ALongFlightLeavesInFullRecords) {
  connection.run();
  const ByteVector records = sealed_by(client, HANDSHAKE, pattern(40000));
  ASSERT_EQ(records.size(), 40000u + 3 * 9);
  for (const auto& [offset, header] :
       {std::pair(0, "1603014004"), {16393, "1603014004"}, {32786, "1603011c44"}}) {
    EXPECT_EQ(to_hex(Bytes(records).subspan(offset, HEADER_SIZE)), header);
  }
}

TEST_F(TlsRecords, NeitherDataNorAFloodOfWarningsAllocates) {
  connection.run();
  const ByteVector warnings = sealed_by(client, ALERT, ByteVector(16001, 1));
  const HeapWatch heap;
  server.receive(warnings);
  EXPECT_TRUE(exchange_data(client, server));
  EXPECT_EQ(HeapWatch::allocations, 0);
  sealed_by(client, ALERT, from_hex("01"));
  EXPECT_GT(HeapWatch::allocations, 0) << "the watch works";
}

}  // namespace

// Each field of a record's header, in either form, is checked up to its edge and no further. What passes is
// framed, and what it lacks is reported.
TEST_F(TlsRecords, FramingHoldsEachHeaderFieldToItsLimits) {
  connection.run();
  constexpr ULONG REFUSED = ULONG_MAX;
  const std::pair<const char*, ULONG> cases[] = {
      {"170301 47ff", 0x47FF},  {"170301 4800", 0x4800},  {"170301 4801", REFUSED}, {"170201 0001", REFUSED},
      {"170401 0001", REFUSED}, {"170300 0001", 1},       {"130301 0001", REFUSED}, {"140301 0001", 1},
      {"180301 0001", REFUSED}, {"8003 010301", 6},       {"8002 010301", REFUSED}, {"9000 010301", 4093},
      {"9001 010301", REFUSED}, {"8003 020301", REFUSED}, {"8003 010002", 6},       {"8003 010201", REFUSED},
      {"8003 010401", REFUSED}, {"0003 010301", REFUSED},
  };
  for (const auto& [header, missing] : cases) {
    SCOPED_TRACE(header);
    if (missing == REFUSED) {
      EXPECT_EQ(decrypt(server, from_hex(header)), SEC_E_INVALID_TOKEN);
      continue;
    }
    EXPECT_EQ(decrypt(server, from_hex(header)), SEC_E_INCOMPLETE_MESSAGE);
    EXPECT_EQ(parts[1].BufferType, ULONG{SECBUFFER_MISSING});
    EXPECT_EQ(parts[1].cbBuffer, missing);
  }
}
