#include <openssl/err.h>

#include "TesselAsn/copies.h"
#include "TesselAsn/key_transport.h"
#include "TesselAsn/object_table.h"
#include "tests/asn/fixture.h"

namespace {

using Additions = AsnTest;

// The copy is compared after its source has gone. Without memory there is a whole copy or none.
template <class T>
void expect_deep_copy(Asn<T> (*copy)(const T&), const std::string& hex) {
  SCOPED_TRACE(hex);
  for (int requests = 0;; ++requests) {
    Asn<T> source = decoded<T>(hex);
    ASSERT_TRUE(source);
    RecordHeap::requests_left = requests;
    const Asn<T> result = copy(*source);
    const bool had_enough = RecordHeap::requests_left.exchange(-1) >= 0;
    source.reset();
    if (result || had_enough) {
      ASSERT_TRUE(result);
      EXPECT_EQ(from_hex(der_of(*result)), from_hex(hex));
    }
    if (had_enough) return;
  }
}

TEST_F(Additions, CopiesAreDeepAndWhole) {
  for (const char* value : {"0101ff", "010100", "0201fb", "03020780", "0401aa", "0500", "06022a03", "0c0141",
                            "1a0141", "30020500", "8101aa"}) {
    expect_deep_copy(asn_type_copy, value);
  }
  const std::string entry = "3008 0603550403 0c0141";
  const std::string name = tlv("30", tlv("31", entry + "3008 0603550406 130142") + tlv("31", entry));
  const std::string time = tlv("17", to_hex(text_bytes("010203040500Z")));
  expect_deep_copy(asn_algor_copy, "3004 06022a03");
  expect_deep_copy(asn_algor_copy, "3008 06022a03 30020500");
  expect_deep_copy(asn_attribute_copy, "300f 06022a03 3109 0101ff 020101 8101aa");
  expect_deep_copy(asn_name_entry_copy, entry);
  expect_deep_copy(asn_name_copy, name);
  expect_deep_copy(asn_pubkey_copy, "300d 3006 06022a03 0500 030300aa00");
  expect_deep_copy(asn_validity_copy, tlv("30", time + tlv("18", to_hex(text_bytes("20500101000000Z")))));
  expect_deep_copy(asn_issuer_and_serial_copy, tlv("30", name + "0201f9"));

  char text[] = "abc";
  const AsnBuffer buffer = asn_buf_mem_copy({.length = 3, .data = text, .max = 4});
  text[0] = 'x';
  EXPECT_EQ(std::string_view(buffer->data, buffer->length), "abc");
  EXPECT_TRUE(asn_buf_mem_copy({}));
}

TEST_F(Additions, AListCopyKeepsNullItemsAndFailsAsAWhole) {
  const auto source = decoded<EncodedCertificateList>("300c 300a 30030401aa 30030401bb");
  asn_encoded_certificate_stack_insert(source->certificates, nullptr, 1);
  const auto copy_list = [&] {
    const auto copy_item = [](const EncodedCertificate* item) {
      return asn_decode<EncodedCertificate>(asn_bytes(asn_encode(*item).get())).release();
    };
    return asn_encoded_certificate_stack_copy(source->certificates, copy_item, asn_encoded_certificate_free);
  };

  EncodedCertificateStack* copy = nullptr;
  for (int requests = 0; !copy; ++requests) {
    RecordHeap::requests_left = requests;
    copy = copy_list();
  }
  RecordHeap::requests_left = -1;
  ASSERT_EQ(asn_encoded_certificate_stack_num(copy), 3);
  EXPECT_EQ(der_of(*asn_encoded_certificate_stack_value(copy, 0)), "30030401aa");
  EXPECT_FALSE(asn_encoded_certificate_stack_value(copy, 1));
  EXPECT_EQ(der_of(*asn_encoded_certificate_stack_value(copy, 2)), "30030401bb");
  asn_encoded_certificate_stack_pop_free(copy, asn_encoded_certificate_free);
}

TEST_F(Additions, TextsBeyondAsciiBecomeBigEndianBmpStrings) {
  const auto string = asn_new<ASN1_STRING>();
  const auto contents = [&] { return std::pair(string->type, to_hex(asn_bytes(string.get()))); };
  ASSERT_TRUE(asn_directory_string_set(string.get(), "abc", -1));
  EXPECT_EQ(contents(), std::pair(V_ASN1_PRINTABLESTRING, std::string("616263")));
  ASSERT_TRUE(asn_display_text_set(string.get(), "ab\xC0", 2));
  EXPECT_EQ(contents(), std::pair(V_ASN1_VISIBLESTRING, std::string("6162")));
  ASSERT_TRUE(asn_directory_string_set(string.get(), "a\xC0", -1));
  EXPECT_EQ(contents(), std::pair(V_ASN1_BMPSTRING, std::string(GetACP() == 1251 ? "00610410" : "006100c0")));
  EXPECT_FALSE(asn_display_text_set(nullptr, "a", 1) || asn_display_text_set(string.get(), nullptr, 1));
}

TEST_F(Additions, TimesAreRoundedDownToTheMinute) {
  const auto time = asn_new<ASN1_STRING>();
  const std::pair<int64_t, const char*> cases[] = {{1'000'000'019, "010909014600Z"},
                                                   {1'000'000'020, "010909014700Z"},
                                                   {-1, "691231235900Z"},
                                                   {2'524'607'999, "491231235900Z"}};
  for (const auto& [seconds, text] : cases) {
    ASSERT_EQ(asn_utctime_set_minute(time.get(), seconds), time.get());
    EXPECT_EQ(to_hex(asn_bytes(time.get())), to_hex(text_bytes(text)));
  }
  EXPECT_FALSE(asn_utctime_set_minute(time.get(), 2'524'608'000));
  EXPECT_FALSE(asn_utctime_set_minute(time.get(), INT64_MIN));
}

TEST_F(Additions, LittleEndianNumbersAreStoredReversed) {
  const auto number = asn_new<ASN1_STRING>();
  EXPECT_TRUE(asn_string_equals_reversed(*number, {}));
  ASSERT_TRUE(asn_string_set_reversed(*number, from_hex("010203")));
  EXPECT_EQ(to_hex(asn_bytes(number.get())), "030201");
  EXPECT_TRUE(asn_string_equals_reversed(*number, from_hex("010203")));
  EXPECT_FALSE(asn_string_equals_reversed(*number, from_hex("0203")));
  ByteVector room(3);
  ByteWriter out(room);
  asn_string_put_reversed(out, *number);
  EXPECT_EQ(to_hex(out.written()), "010203");
}

TEST_F(Additions, EveryObjectRowIsFoundAndKnownToTheLibraryButWrittenInNumbers) {
  ASSERT_EQ(asn_object_rows().size(), 62u);
  for (const AsnObjectRow& row : asn_object_rows()) {
    SCOPED_TRACE(row.oid);
    for (const AsnObjectRow* found :
         {asn_object_find_nid(row.nid), asn_object_find_oid(row.oid), asn_object_find_name(row.short_name),
          asn_object_find_name(row.long_name)}) {
      EXPECT_EQ(found, &row);
    }
    const auto object = asn_object_new(row.oid);
    OidText text;
    ASSERT_TRUE(object && asn_object_text(*object, text));
    EXPECT_STREQ(text.data(), row.oid);
    EXPECT_NE(OBJ_obj2nid(object.get()), NID_undef);
  }
  EXPECT_EQ(asn_object_find_oid("1.3.6.1.4.1.8129.4.16.4")->nid, 255);
  EXPECT_FALSE(asn_object_find_nid(213));
  EXPECT_STREQ(OBJ_nid2ln(OBJ_obj2nid(decoded<ASN1_OBJECT>("06072b06010401bf41").get())), "Norvane");
  EXPECT_STREQ(ERR_lib_error_string(ERR_PACK(64, 0, 1)), "CSP routines");
}

}  // namespace
