#include "support/byte_stream.h"

#include <gtest/gtest.h>

#include "support/compare.h"
#include "support/size_query.h"
#include "tests/support/data.h"

namespace {

const ByteVector MESSAGE = from_hex("01 0203 040506 0a090807 02aabb 0001cc 000000");

void build(ByteWriter& out) {
  out.u8(1);
  out.u16(0x0203);
  out.u24(0x040506);
  out.u32_le(0x0708090A);
  out.u8_prefixed(from_hex("aabb"));
  out.u16_prefixed(from_hex("cc"));
  out.u24_prefixed({});
}

bool parse(ByteReader in) {
  uint8_t byte;
  uint16_t half;
  uint32_t three, word;
  Bytes first, second, third;
  return in.u8(byte) && byte == 1 && in.u16(half) && half == 0x0203 && in.u24(three) && three == 0x040506 &&
         in.u32_le(word) && word == 0x0708090A && in.u8_prefixed(first) && to_hex(first) == "aabb" &&
         in.u16_prefixed(second) && to_hex(second) == "cc" && in.u24_prefixed(third) && third.empty();
}

TEST(ByteStream, ReadsAndWritesAWholeMessageAndStaysWithinAnyShorterBuffer) {
  for (size_t length = 0; length <= MESSAGE.size(); ++length) {
    const bool whole = length == MESSAGE.size();
    const GuardedBytes input(Bytes(MESSAGE).first(length));
    EXPECT_EQ(parse(ByteReader(input.bytes())), whole) << length;

    const GuardedBytes buffer{ByteVector(length)};
    ByteWriter out(buffer.bytes());
    build(out);
    EXPECT_EQ(out.size(), MESSAGE.size());
    EXPECT_EQ(to_vector(out.written()), whole ? MESSAGE : ByteVector()) << length;
  }
}

TEST(ByteStream, AFailedReadConsumesNothing) {
  const ByteVector input = from_hex("05 0102");
  ByteReader in(input);
  Bytes field;
  EXPECT_FALSE(in.u8_prefixed(field));
  EXPECT_EQ(in.rest().size(), 3u);
}

TEST(ByteStream, ALengthTooLargeForItsPrefixSpoilsTheOutput) {
  ByteVector buffer(300);
  ByteWriter out(buffer);
  out.u8_prefixed(pattern(256));
  EXPECT_FALSE(out.ok());
}

TEST(SizeQuery, ReportsTheSizeAndWritesOnlyWhereThereIsRoom) {
  BYTE buffer[4] = {9, 9, 9, 9};
  DWORD length = 0;
  EXPECT_TRUE(size_query_text({nullptr, &length}, "abc"));
  EXPECT_EQ(length, 4u);

  length = 3;
  EXPECT_FALSE(size_query_text({buffer, &length}, "abc"));
  EXPECT_TRUE(last_error_is(ERROR_MORE_DATA));
  EXPECT_EQ(to_hex(buffer), "09090909");

  EXPECT_TRUE(size_query_text({buffer, &length}, "abc"));
  EXPECT_EQ(to_hex(buffer), "61626300");
}

TEST(Compare, SeesADifferenceInAnyByteOrInTheLength) {
  EXPECT_TRUE(cmpmem_equal({}, {}));
  for (size_t length = 1; length <= 9; ++length) {
    EXPECT_TRUE(cmpmem_equal(pattern(length), pattern(length)));
    EXPECT_FALSE(cmpmem_equal(pattern(length), pattern(length + 1)));
    for (size_t i = 0; i < length; ++i) {
      ByteVector changed = pattern(length);
      changed[i] ^= 0x80;
      EXPECT_FALSE(cmpmem_equal(pattern(length), changed));
    }
  }
}

}  // namespace
