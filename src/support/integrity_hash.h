// GOST R 34.11-94 over the test parameter set, for checking files without the key service, and the "tag":
// the text form of a digest.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "support/bytes.h"
#include "support/sbox_table.h"

// A digest or a block of the hash: a 256-bit number, least significant byte first.
using IntegrityDigest = std::array<uint8_t, 32>;

struct IntegrityHashContext {
  IntegrityDigest chaining_value;
  IntegrityDigest control_sum;
  uint32_t count;           // bytes fed so far, modulo 2^32
  IntegrityDigest partial;  // the count % 32 pending bytes, then zeros
  const ExpandedSbox* table;
};

void integr_hash_init(IntegrityHashContext& context);
void integr_hash_update(IntegrityHashContext& context, Bytes data);
// The context may be fed further.
void integr_hash_final(const IntegrityHashContext& context, IntegrityDigest& digest);

// Whether the standard's 50-byte example comes out right.
bool integr_self_test();

// A tag has two upper-case hexadecimal digits for each byte, the low nibble first.
constexpr size_t INTEGRITY_TAG_LENGTH = 64;
using IntegrityTag = std::array<char, INTEGRITY_TAG_LENGTH + 1>;

// Writes the tag and a terminator; fails without room for both.
bool integr_digest_to_text(const IntegrityDigest& digest, std::span<char> text);

// These check the text's length only: what is not a digit of a tag gives some other value.
bool integr_text_to_digest(std::string_view text, IntegrityDigest& digest);
// Converts the first `limit` characters, an even number, of which at most a tag's length is read. With a
// negative limit the text must be a whole tag.
bool integr_text_to_bytes(std::string_view text, MutableBytes bytes, int limit);
