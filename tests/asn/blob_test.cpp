#include "TesselAsn/blob.h"

#include "TesselAsn/gost_params.h"
#include "tests/asn/fixture.h"

namespace {

using Blob = AsnTest;

const ByteVector WRAPPED = from_hex("3008 0403aabbcc 0401dd");

void flatten(ByteWriter& out, const GostEncryptedKey& key) {
  blob_counted_put(out, asn_bytes(key.encryptedKey));
}

TEST_F(Blob, TheDecoderFlattensByTheTwoCallProtocol) {
  constexpr DWORD FLAT_SIZE = sizeof(CRYPT_DATA_BLOB) + 3;
  Asn<GostEncryptedKey> holder;
  const GuardedBytes room{ByteVector(FLAT_SIZE)};
  BYTE* flat = room.bytes().data();

  DWORD size = FLAT_SIZE - 1;
  EXPECT_FALSE(blob_decode_object(flatten, WRAPPED, {flat, &size}, &holder));
  EXPECT_TRUE(last_error_is(ERROR_MORE_DATA));
  EXPECT_EQ(size, FLAT_SIZE);
  EXPECT_FALSE(holder);

  ASSERT_TRUE(blob_decode_object(flatten, WRAPPED, {flat, &size}, &holder));
  EXPECT_TRUE(holder);
  CRYPT_DATA_BLOB counted;
  std::memcpy(&counted, flat, sizeof counted);
  EXPECT_EQ(counted.pbData, flat + sizeof counted);
  EXPECT_EQ(to_hex({counted.pbData, counted.cbData}), "aabbcc");

  EXPECT_FALSE(blob_decode_object(flatten, Bytes(WRAPPED).first(9), {flat, &size}, &holder));
  EXPECT_TRUE(last_error_is(CRYPT_E_ASN1_ERROR));
}

TEST_F(Blob, TheDecodedObjectGoesToTheBufferOrElseToTheHolder) {
  DWORD size = 0;
  ASSERT_TRUE(blob_decode_object<GostEncryptedKey>(nullptr, WRAPPED, {nullptr, &size}, nullptr));
  EXPECT_EQ(size, sizeof(void*));
  EXPECT_EQ(RecordHeap::live_blocks, 0u);

  Asn<GostEncryptedKey> holder = asn_decode<GostEncryptedKey>(WRAPPED);
  ASSERT_TRUE(blob_decode_object(nullptr, std::nullopt, {nullptr, &size}, &holder));
  GostEncryptedKey* given = nullptr;
  ASSERT_TRUE(blob_decode_object(nullptr, WRAPPED, {reinterpret_cast<BYTE*>(&given), &size}, &holder));
  EXPECT_EQ(der_of(*Asn<GostEncryptedKey>(given)), to_hex(WRAPPED));
  EXPECT_EQ(der_of(*holder), "300404000400");
}

TEST_F(Blob, TheEncoderFailsWhenThereIsNothingToEncode) {
  const AsnConvertFn<GostEncryptedKey, Bytes> convert = [](const Bytes& der) {
    return asn_decode<GostEncryptedKey>(der);
  };
  ByteVector out(WRAPPED.size());
  DWORD size = 1;
  EXPECT_FALSE(blob_encode_object(convert, Bytes(WRAPPED), {out.data(), &size}));
  EXPECT_TRUE(last_error_is(ERROR_MORE_DATA));
  EXPECT_TRUE(blob_encode_object(convert, Bytes(WRAPPED), {out.data(), &size}));
  EXPECT_EQ(out, WRAPPED);

  EXPECT_FALSE(blob_encode_object(convert, Bytes(), {nullptr, &size}));
  EXPECT_TRUE(last_error_is(CRYPT_E_ASN1_ERROR));
  EXPECT_FALSE(blob_encode_object(asn_new<GostCipherParams>().get(), {nullptr, &size}));
}

TEST_F(Blob, AnIdentifierCarriesItsParametersUnchanged) {
  ByteVector loose = from_hex("3081020500");  // not the shortest length
  const CRYPT_DATA_BLOB parameters{static_cast<DWORD>(loose.size()), loose.data()};
  const auto identifier = blob_algid_new("1.2.3", parameters);
  ASSERT_TRUE(identifier);
  EXPECT_EQ(der_of(*identifier), "300906022a033081020500");
  EXPECT_EQ(to_vector(asn_algor_parameters(*identifier)), loose);

  ByteVector room(8);
  ByteWriter out(room);
  EXPECT_TRUE(blob_algid_params_put(out, "1.2.3", parameters));
  EXPECT_EQ(to_vector(out.written()), loose);

  EXPECT_FALSE(blob_algid_new("commonName", parameters));
  EXPECT_FALSE(blob_algid_new("1.2.3", CRYPT_DATA_BLOB{}));
  EXPECT_FALSE(blob_algid_new("1.2.3", parameters, V_ASN1_OBJECT));
}

TEST_F(Blob, SixBuffersLieBehindTheirAddresses) {
  const ByteVector bytes = pattern(9);
  const BlobRecord6 record{Bytes(bytes), {}, Bytes(bytes).last(3), {}, {}, Bytes(bytes).first(1)};
  ByteWriter measure;
  EXPECT_FALSE(blob_flatten_record6(measure, record));
  ASSERT_EQ(measure.size(), 6 * (sizeof(void*) + sizeof(CRYPT_DATA_BLOB)) + 13);

  const GuardedBytes flat{ByteVector(measure.size())};
  ByteWriter out(flat.bytes());
  ASSERT_EQ(blob_flatten_record6(out, record), flat.bytes().data());
  ByteReader slots(flat.bytes());
  for (size_t i = 0; i < record.size(); ++i) {
    uintptr_t address = 0;
    CRYPT_DATA_BLOB counted;
    ASSERT_TRUE(slots.record(address));
    std::memcpy(&counted, reinterpret_cast<void*>(address), sizeof counted);
    EXPECT_EQ(to_hex({counted.pbData, counted.cbData}), to_hex(record[i]));
    EXPECT_EQ(blob_record6_field(flat.bytes(), i).data(), counted.pbData);
  }
}

TEST_F(Blob, PublicKeyTypesMapToTheirBaseType) {
  const std::map<int, int> bases{{6, 6},    {19, 6},   {28, 28},   {66, 116},
                                 {67, 116}, {70, 116}, {113, 116}, {116, 116}};
  for (int type = 0; type < 1300; ++type) {
    EXPECT_EQ(blob_pkey_type(type), bases.contains(type) ? bases.at(type) : 0) << type;
  }
}

}  // namespace
