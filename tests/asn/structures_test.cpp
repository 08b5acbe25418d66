#include <functional>
#include <optional>
#include <random>

#include <openssl/err.h>

#include "TesselAsn/blob.h"
#include "TesselAsn/generic_structures.h"
#include "TesselAsn/key_files.h"
#include "TesselAsn/key_transport.h"
#include "tests/asn/fixture.h"

namespace {

using Structures = AsnTest;
using std::string;

const string KEY_SET = "06072a850302022002";      // 1.2.643.2.2.32.2
const string HASH_SET = "06072a850302021e01";     // 1.2.643.2.2.30.1
const string CIPHER_SET = "06072a850302021f02";   // 1.2.643.2.2.31.2
const string KEY_ALGORITHM = "06062a8503020214";  // 1.2.643.2.2.20
const string KEY = to_hex(pattern(32));
const string LONG = to_hex(pattern(300));

const string KEY_PARAMS = "3012" + KEY_SET + HASH_SET;
const string ALGORITHM = KEY_ALGORITHM + KEY_PARAMS;  // its contents, like those below
const string WRAPPED = "0420" + KEY + "0404a1a2a3a4";
const string UKM = "04080102030405060708";
const string TRANSPORT_PARAMS = CIPHER_SET + tlv("a0", tlv("30", ALGORITHM) + "030500 0402ab00") + UKM;
const string TRANSPORT = tlv("30", tlv("30", WRAPPED) + tlv("a0", TRANSPORT_PARAMS));
const string BARE_TRANSPORT = tlv("30", tlv("30", WRAPPED));
const string EXTRA = "020101 0201ff 02020080 0401aa 0400";
const string TAIL_ELEMENTS[] = {"020105", "0101ff", "3003020107", "8201ee", "bf2003040100", "0500"};
const string TAIL = "020105 0101ff 3003020107 8201ee bf2003040100 0500";
const string HEADER =
    tlv("30", tlv("a0", KEY_ALGORITHM) + "1603626f78 030205a0" +
                  tlv("30", "03020780" + tlv("a0", ALGORITHM)) + tlv("a1", EXTRA) + "8204c1c2c3c4" +
                  tlv("a3", WRAPPED) + "a40403020640" + tlv("85", LONG) + "8602d1d2" + TAIL);

void set(ASN1_STRING*& member, const string& hex) { ASSERT_TRUE(asn_bytes_set(member, from_hex(hex))); }
void set(ASN1_OBJECT*& member, const char* arcs) {
  ASSERT_TRUE(asn_set(member, asn_object_new((string("1.2.643.2.2.") + arcs).c_str())));
}
void set(AsnTail*& tail) {
  tail = sk_ASN1_TYPE_new_null();
  for (const string& element : TAIL_ELEMENTS) sk_ASN1_TYPE_push(tail, decoded<ASN1_TYPE>(element).release());
}

template <class T>
T& add(T*& member) {
  asn_set(member, asn_new<T>());
  return *member;
}

void fill(GostPublicKeyParams& params) {
  set(params.publicKeyParamSet, "32.2");
  set(params.digestParamSet, "30.1");
}

Asn<X509_ALGOR> key_algorithm() {
  const auto params = asn_new<GostPublicKeyParams>();
  fill(*params);
  return blob_algid_new("1.2.643.2.2.20", *params);
}

void fill(GostEncryptedKey& key) {
  set(key.encryptedKey, KEY);
  set(key.macKey, "a1a2a3a4");
}

// The key ends in a zero octet, which named bits would lose.
void fill(GostTransportParams& params) {
  set(params.encryptionParamSet, "31.2");
  asn_set(params.ephemeralPublicKey, asn_pubkey_new(key_algorithm(), from_hex("0402ab00")));
  set(params.ukm, "0102030405060708");
}

void fill(GostKeyTransport& transport) {
  fill(*transport.sessionEncryptedKey);
  fill(add(transport.transportParameters));
}

void fill(RecipientKeyTransport& recipient) {
  fill(*recipient.keyTransport);
  set(recipient.recipientCertificate, "c0de");
}

void fill(ContainerKeyInfo& info) {
  ASN1_BIT_STRING_set_bit(info.flags, 0, 1);
  asn_set(info.algorithm, key_algorithm());
}

void fill(ContainerHeaderExtra& extra) {
  ASN1_INTEGER_set(extra.number1, 1);
  ASN1_INTEGER_set(extra.number2, -1);
  ASN1_INTEGER_set(extra.number3, 128);
  set(extra.octets1, "aa");
}

void fill(ContainerHeader& header) {
  set(add(header.algorithm).algorithm, "20");
  set(header.name, "626f78");
  for (const int bit : {0, 2}) ASN1_BIT_STRING_set_bit(header.flags, bit, 1);
  fill(*header.primaryKeyInfo);
  fill(add(header.extra));
  set(header.passwordCheck, "c1c2c3c4");
  fill(add(header.wrappedKey));
  ASN1_BIT_STRING_set_bit(add(header.secondaryKeyInfo).flags, 1, 1);
  set(header.certificate1, LONG);
  set(header.certificate2, "d1d2");
  set(header.trailing);
}

struct Sample {
  ByteVector der;
  std::function<string()> build;  // the encoding of a record that was filled member by member; may be empty
  std::function<std::optional<ByteVector>(Bytes)> recode;
};

template <class T>
Sample sample(const string& hex, std::type_identity_t<void (*)(T&)> filler = nullptr) {
  Sample result{.der = from_hex(hex), .recode = [](Bytes input) -> std::optional<ByteVector> {
                  const Asn<T> record = asn_decode<T>(input);
                  if (!record) return std::nullopt;
                  return to_vector(asn_bytes(asn_encode(*record).get()));
                }};
  if (!filler) return result;
  result.build = [filler] {
    const Asn<T> record = asn_new<T>();
    filler(*record);
    return der_of(*record);
  };
  return result;
}

const std::vector<Sample> SAMPLES{
    sample<GostPublicKeyParams>(KEY_PARAMS, fill),
    sample<GostPublicKeyParams>("301b" + KEY_SET + HASH_SET + "80072a850302021f02",
                                [](auto& params) {
                                  fill(params);
                                  set(params.encryptionParamSet, "31.2");
                                }),
    sample<GostCipherParams>("3009" + CIPHER_SET,
                             [](auto& params) { set(params.encryptionParamSet, "31.2"); }),
    sample<GostCipherIvParams>("3013" + UKM + CIPHER_SET,
                               [](auto& params) {
                                 set(params.iv, "0102030405060708");
                                 set(params.encryptionParamSet, "31.2");
                               }),
    sample<GostEncryptedKey>("3028" + WRAPPED, fill),
    sample<GostTransportParams>(tlv("30", TRANSPORT_PARAMS), fill),
    sample<GostTransportParams>("300b" + CIPHER_SET + "0400",
                                [](auto& params) { set(params.encryptionParamSet, "31.2"); }),
    sample<GostKeyTransport>(TRANSPORT, fill),
    sample<RecipientKeyTransport>(tlv("30", TRANSPORT + "0402c0de"), fill),
    sample<MultiKeyTransport>(tlv("30", BARE_TRANSPORT),
                              [](auto& multi) {
                                fill(*multi.keyTransport->sessionEncryptedKey);
                                multi.recipients = asn_recipient_key_transport_stack_new_null();
                              }),
    // The longer item first: a sorted list would have it last.
    sample<MultiKeyTransport>(
        tlv("30", TRANSPORT + tlv("30", tlv("30", TRANSPORT + "0402c0de") + "300a 3006 300404000400 0400")),
        [](auto& multi) {
          fill(*multi.keyTransport);
          for (int i = 0; i < 2; ++i) asn_stack_append(multi.recipients, asn_new<RecipientKeyTransport>());
          fill(*asn_recipient_key_transport_stack_value(multi.recipients, 0));
        }),
    sample<EncodedCertificate>("3004 0402c0de", [](auto& item) { set(item.certificate, "c0de"); }),
    sample<EncodedCertificateList>("3002 3000", [](auto&) {}),
    sample<EncodedCertificateList>("300c 300a 30040402c0de 30020400",
                                   [](auto& list) {
                                     for (const char* hex : {"c0de", ""}) {
                                       auto item = asn_new<EncodedCertificate>();
                                       set(item->certificate, hex);
                                       asn_stack_append(list.certificates, std::move(item));
                                     }
                                   }),
    sample<MasksKeyFile>("3006 0400 0400 0400", [](auto&) {}),
    sample<MasksKeyFile>(tlv("30", "0420" + KEY + "0401bb 0401cc" + TAIL),
                         [](auto& file) {
                           set(file.mask, KEY);
                           set(file.salt, "bb");
                           set(file.mac, "cc");
                           set(file.trailing);
                         }),
    sample<PrimaryKeyFile>(tlv("30", WRAPPED + TAIL),
                           [](auto& file) {
                             set(file.key, KEY);
                             set(file.mac, "a1a2a3a4");
                             set(file.trailing);
                           }),
    sample<ContainerKeyInfo>(tlv("30", "03020780" + tlv("a0", ALGORITHM)), fill),
    sample<ContainerHeaderExtra>(tlv("30", EXTRA), fill),
    sample<ContainerHeader>(HEADER, fill),
    sample<HeaderKeyFile>("300e 300a 1600 030100 3003030100 0400", [](auto&) {}),
    sample<HeaderKeyFile>(tlv("30", HEADER + "0401cc" + TAIL),
                          [](auto& file) {
                            fill(*file.header);
                            set(file.mac, "cc");
                            set(file.trailing);
                          }),
    sample<TaggedIntegerTriple>("3006 800101 820103"),
    sample<IntegerPair>("3006 020101 020102"),
    sample<IntegerQuadruple>("300c 020101 020102 020103 020104"),
    sample<OctetsAndAlgorithm>(tlv("30", "8001aa" + tlv("a2", ALGORITHM))),
    sample<TaggedOctetsPair>("3006 8001aa 8101bb"),
    sample<TaggedObjectId>("3004 80022a03"),
    sample<KeyIdentification>(tlv("30", tlv("a0", tlv("30", ALGORITHM) + "030200aa") + "81020780" +
                                            tlv("a2", "300c310a300806035504030c0141 020107"))),
};

TEST_F(Structures, MatchHandWrittenDerBothWays) {
  for (const Sample& s : SAMPLES) {
    SCOPED_TRACE(to_hex(s.der));
    EXPECT_EQ(to_hex(s.recode(s.der).value_or(ByteVector())), to_hex(s.der));
    if (s.build) {
      EXPECT_EQ(s.build(), to_hex(s.der));
    }
  }
}

TEST_F(Structures, EveryTruncationIsRefused) {
  for (const Sample& s : SAMPLES) {
    for (size_t size = 0; size < s.der.size(); ++size) {
      const GuardedBytes cut(Bytes(s.der).first(size));
      ASSERT_FALSE(s.recode(cut.bytes())) << to_hex(cut.bytes());
    }
  }
}

void mutate(ByteVector& der, std::mt19937& random) {
  constexpr uint8_t TELLING[] = {0x00, 0x01, 0x04, 0x1F, 0x24, 0x30, 0x7F, 0x80, 0x81, 0x84, 0xA0, 0xFF};
  const size_t at = random() % der.size();
  const uint8_t telling = TELLING[random() % std::size(TELLING)];
  switch (random() % 7) {
    case 0: der[at] ^= 1 << random() % 8; break;
    case 1: der[at] += random() % 5 - 2; break;
    case 2: der[at] = telling; break;
    case 3: der.insert(der.begin() + at, telling); break;
    case 4: der.erase(der.begin() + at, der.begin() + at + (der.size() > 1)); break;
    case 5: der.resize(at + 1); break;
    default:  // an indefinite length, behind which a cut reaches the members
      der = from_hex("3080") + Bytes(der).subspan(std::min<size_t>(der.size(), 2)) + from_hex("0000");
  }
}

TEST_F(Structures, MutationsEndInARecordOrACleanRefusal) {
  constexpr int ROUNDS = 120'000;
  std::mt19937 random(4);
  const GuardedBytes page(ByteVector(4096));
  int accepted = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    const Sample& s = SAMPLES[round % SAMPLES.size()];
    ByteVector der = s.der;
    for (unsigned count = 1 + random() % 3; count > 0; --count) mutate(der, random);
    const MutableBytes input = page.bytes().last(der.size());
    copy_bytes(input, der);

    // What was accepted has an encoding, and that one no longer changes.
    if (const auto written = s.recode(input)) {
      ++accepted;
      ASSERT_EQ(s.recode(*written), written) << to_hex(der);
    }
    ASSERT_TRUE(RecordHeap::rewind()) << to_hex(der);
  }
  EXPECT_GT(accepted, ROUNDS / 20);
  EXPECT_LT(accepted, ROUNDS / 2);
}

TEST_F(Structures, RunningOutOfMemoryAnywhereLeaksNothing) {
  for (const Sample& s : SAMPLES) {
    for (int requests = 0; requests == 0 || RecordHeap::requests_left < 0; ++requests) {
      RecordHeap::requests_left = requests;
      const ByteVector written = s.recode(s.der).value_or(ByteVector());
      ASSERT_TRUE(written.empty() || written == s.der) << requests << " " << to_hex(s.der);
      ASSERT_TRUE(RecordHeap::rewind()) << requests << " " << to_hex(s.der);
    }
  }
}

TEST_F(Structures, IndefiniteLengthsAreReadAndWrittenBackAsDefinite) {
  const ByteVector input = from_hex("3080 3080 1600 030100 3080030100 0000 020105 0000 0401cc 0500 0000 ff");
  ByteReader in(input);
  const auto file = asn_read<HeaderKeyFile>(in);
  ASSERT_TRUE(file);
  EXPECT_EQ(to_hex(in.rest()), "ff");
  EXPECT_EQ(der_of(*file), tlv("30", "300d 1600 030100 3003030100 020105 0401cc 0500"));
}

TEST_F(Structures, AMemberOutOfOrderBelongsToTheTail) {
  const string der = tlv("30", "1600 030100 3003030100 8501aa 8201bb 8601cc");
  const auto header = decoded<ContainerHeader>(der);
  ASSERT_TRUE(header);
  EXPECT_EQ(to_hex(asn_bytes(header->certificate1)), "aa");
  EXPECT_FALSE(header->passwordCheck || header->certificate2);
  EXPECT_EQ(sk_ASN1_TYPE_num(header->trailing), 2);
  EXPECT_EQ(der_of(*header), der);
}

template <class T>
void expect_refusal(const string& hex, int reason, int offset) {
  SCOPED_TRACE(hex);
  const ByteVector input = from_hex(hex);
  const uint8_t* cursor = input.data();
  EXPECT_FALSE(AsnCodec<T>::decode(nullptr, &cursor, static_cast<long>(input.size())));
  EXPECT_EQ(cursor, input.data());

  const char* data = "";
  const unsigned long error = ERR_peek_error_data(&data, nullptr);
  EXPECT_EQ(error, ERR_PACK(ERR_LIB_ASN1, 0, reason));
  EXPECT_EQ(data, "address=" + std::to_string(reinterpret_cast<uintptr_t>(input.data())) +
                      " offset=" + std::to_string(offset));
  EXPECT_EQ(ERR_peek_last_error_data(nullptr, nullptr), error);
}

TEST_F(Structures, ARefusalLeavesOneReportWithReasonAndOffset) {
  expect_refusal<PrimaryKeyFile>("", ASN1_R_BAD_OBJECT_HEADER, 0);
  expect_refusal<PrimaryKeyFile>("3085ffffffffff", ASN1_R_BAD_OBJECT_HEADER, 0);
  expect_refusal<PrimaryKeyFile>("3104 0400 0400", ASN1_R_WRONG_TAG, 0);
  expect_refusal<PrimaryKeyFile>("3005 0400 0400", ASN1_R_SEQUENCE_LENGTH_MISMATCH, 0);
  expect_refusal<PrimaryKeyFile>("3002 0400", ERR_R_NESTED_ASN1_ERROR, 4);
  expect_refusal<PrimaryKeyFile>("3008 0400 0400 0500 0201", ERR_R_NESTED_ASN1_ERROR, 8);
  expect_refusal<PrimaryKeyFile>("3006 0400 0400 2000", ERR_R_NESTED_ASN1_ERROR, 6);
  expect_refusal<PrimaryKeyFile>("3080 0400 0400", ASN1_R_MISSING_EOC, 6);
  expect_refusal<GostEncryptedKey>("3006 0400 0400 0500", ASN1_R_SEQUENCE_LENGTH_MISMATCH, 6);
  expect_refusal<MultiKeyTransport>("300a 3006300404000400 1000", ASN1_R_SEQUENCE_LENGTH_MISMATCH, 10);
  expect_refusal<EncodedCertificateList>("3000", ERR_R_NESTED_ASN1_ERROR, 2);
  EXPECT_NE(ERR_get_error(), 0u);
  EXPECT_EQ(ERR_get_error(), 0u);
}

template <class T>
bool decode_into(const Asn<T>& owner, const string& hex) {
  const ByteVector input = from_hex(hex);
  const uint8_t* cursor = input.data();
  T* record = owner.get();
  const T* result = AsnCodec<T>::decode(&record, &cursor, static_cast<long>(input.size()));
  EXPECT_EQ(record, owner.get());
  return result == record;
}

TEST_F(Structures, ACallersRecordSurvivesAFailureAndLosesWhatTheNextInputLacks) {
  const auto header = decoded<ContainerHeader>(HEADER);
  EXPECT_FALSE(decode_into(header, "3009 1600 030100 30020500"));
  const string bare = tlv("30", "1600 030100 3003030100");
  ASSERT_TRUE(decode_into(header, bare));
  EXPECT_EQ(der_of(*header), bare);

  const auto list = asn_new<EncodedCertificateList>();
  ASSERT_TRUE(decode_into(list, "3007 3005 30030401bb") && decode_into(list, "3007 3005 30030401aa"));
  ByteVector set_of(12);
  uint8_t* cursor = set_of.data();
  EXPECT_EQ(asn_encoded_certificate_stack_i2d(list->certificates, &cursor, V_ASN1_SET), 12);
  EXPECT_EQ(set_of, from_hex("310a 30030401bb 30030401aa"));
}

TEST_F(Structures, ARecordWithAnUndefinedIdentifierHasNoEncoding) {
  const auto transport = asn_new<GostKeyTransport>();
  EXPECT_EQ(OBJ_obj2nid(add(transport->transportParameters).encryptionParamSet), NID_undef);
  EXPECT_EQ(asn_gost_key_transport_i2d(transport.get(), nullptr), 0);
  EXPECT_EQ(asn_gost_key_transport_i2d(nullptr, nullptr), 0);
  EXPECT_FALSE(asn_encode(*transport));
}

TEST_F(Structures, AHeaderIsReadWithoutItsContents) {
  AsnHeader header;
  ASSERT_TRUE(asn_header_peek(from_hex("bf8101 83010002 ff"), header));
  EXPECT_EQ(std::tuple(header.tag, header.tag_class, header.constructed, header.size, header.content_size),
            std::tuple(129, V_ASN1_CONTEXT_SPECIFIC, true, 7u, 0x10002u));
  for (const char* hex : {"30", "308201", "0480", "308480000000", "1f8fffffff7f00"}) {
    EXPECT_FALSE(asn_header_peek(from_hex(hex), header)) << hex;
  }
}

}  // namespace
