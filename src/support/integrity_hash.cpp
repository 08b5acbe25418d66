// Written to be read against the standard, not for speed. It shares no code with the key service's hash.
#include "support/integrity_hash.h"

#include <algorithm>

#include "support/compare.h"

namespace {

using Block = IntegrityDigest;
constexpr size_t BLOCK_SIZE = sizeof(Block);
constexpr size_t QUARTER_SIZE = BLOCK_SIZE / 4;

// K1 to K8 of the standard's examples.
constexpr uint32_t SUBSTITUTIONS[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},  //
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},  //
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},  //
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},  //
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},  //
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},  //
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},  //
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

constexpr ExpandedSbox TABLE = [] {
  ExpandedSbox table{};
  for (size_t t = 0; t < table.size(); ++t) {
    for (size_t k = 0; k < table[t].size(); ++k) {
      const uint32_t substituted = SUBSTITUTIONS[2 * t + 1][k >> 4] << 4 | SUBSTITUTIONS[2 * t][k & 15];
      table[t][k] = std::rotl(substituted << (8 * t), 11);
    }
  }
  return table;
}();

constexpr Block C3 = std::bit_cast<Block>(std::array<uint32_t, 8>{
    0xFF00FF00, 0xFF00FF00, 0x00FF00FF, 0x00FF00FF, 0x00FFFF00, 0xFF0000FF, 0x000000FF, 0xFF00FFFF});

Block operator^(Block a, const Block& b) {
  for (size_t i = 0; i < BLOCK_SIZE; ++i) a[i] ^= b[i];
  return a;
}

Block transform_a(const Block& block) {
  const auto y = std::bit_cast<std::array<uint64_t, 4>>(block);
  return std::bit_cast<Block>(std::array{y[1], y[2], y[3], y[0] ^ y[1]});
}

Block transform_p(const Block& block) {
  Block key;
  for (size_t i = 0; i < 4; ++i) {
    for (size_t m = 0; m < 8; ++m) key[i + 4 * m] = block[8 * i + m];
  }
  return key;
}

// Psi is a shift register of 16-bit words; applying it n times gives words n to n + 15 of its output.
template <size_t Times>
Block transform_psi(Block block) {
  std::array<uint16_t, 16 + Times> z;
  std::memcpy(z.data(), block.data(), BLOCK_SIZE);
  for (size_t i = 0; i < Times; ++i) {
    z[i + 16] = z[i] ^ z[i + 1] ^ z[i + 2] ^ z[i + 3] ^ z[i + 12] ^ z[i + 15];
  }
  std::memcpy(block.data(), &z[Times], BLOCK_SIZE);
  return block;
}

void integr_encrypt_block(uint8_t* block, const ExpandedSbox& table, const Block& key) {
  uint32_t n1 = load_le32(block);
  uint32_t n2 = load_le32(block + 4);
  for (size_t round = 0; round < 32; ++round) {
    const size_t key_word = round < 24 ? round % 8 : 31 - round;
    const uint32_t x = n1 + load_le32(&key[4 * key_word]);
    n2 ^= table[0][x & 0xFF] ^ table[1][x >> 8 & 0xFF] ^ table[2][x >> 16 & 0xFF] ^ table[3][x >> 24];
    std::swap(n1, n2);
  }
  store_le32(block, n2);
  store_le32(block + 4, n1);
}

void integr_hash_step(Block& h, const Block& m, const ExpandedSbox& table) {
  Block u = h;
  Block v = m;
  Block s = h;
  for (size_t quarter = 0; quarter < 4; ++quarter) {
    if (quarter > 0) {
      u = quarter == 2 ? transform_a(u) ^ C3 : transform_a(u);
      v = transform_a(transform_a(v));
    }
    integr_encrypt_block(&s[quarter * QUARTER_SIZE], table, transform_p(u ^ v));
  }
  h = transform_psi<61>(h ^ transform_psi<1>(m ^ transform_psi<12>(s)));
}

void integr_add256(Block& sum, const Block& block) {
  unsigned carry = 0;
  for (size_t i = 0; i < BLOCK_SIZE; ++i) {
    carry = (carry >> 8) + sum[i] + block[i];
    sum[i] = static_cast<uint8_t>(carry);
  }
}

void process_partial(IntegrityHashContext& context) {
  integr_hash_step(context.chaining_value, context.partial, *context.table);
  integr_add256(context.control_sum, context.partial);
  context.partial = {};
}

int digit_value(char digit) { return digit <= '9' ? digit - '0' : digit - 'A' + 10; }

}  // namespace

void integr_hash_init(IntegrityHashContext& context) { context = {.table = &TABLE}; }

void integr_hash_update(IntegrityHashContext& context, Bytes data) {
  while (!data.empty()) {
    const MutableBytes room = MutableBytes(context.partial).subspan(context.count % BLOCK_SIZE);
    const Bytes piece = data.first(std::min(data.size(), room.size()));
    copy_bytes(room, piece);
    if (piece.size() == room.size()) process_partial(context);
    context.count += static_cast<uint32_t>(piece.size());
    data = data.subspan(piece.size());
  }
}

void integr_hash_final(const IntegrityHashContext& context, IntegrityDigest& digest) {
  IntegrityHashContext last = context;
  if (last.count % BLOCK_SIZE != 0) process_partial(last);

  // The standard's bit length would shift by 29. Stored tags of files from 16 MiB up depend on the 24.
  const std::array<uint32_t, 8> length = {last.count << 3, last.count >> 24};
  integr_hash_step(last.chaining_value, std::bit_cast<Block>(length), *last.table);
  integr_hash_step(last.chaining_value, last.control_sum, *last.table);
  digest = last.chaining_value;
}

bool integr_self_test() {
  constexpr uint8_t EXPECTED_START[] = {0x47, 0x1A, 0xBA, 0x57};
  IntegrityHashContext context;
  IntegrityDigest digest;
  integr_hash_init(context);
  integr_hash_update(context, text_bytes("Suppose the original message has length = 50 bytes"));
  integr_hash_final(context, digest);
  return cmpmem_equal(Bytes(digest).first(sizeof EXPECTED_START), EXPECTED_START);
}

bool integr_digest_to_text(const IntegrityDigest& digest, std::span<char> text) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  if (text.size() <= INTEGRITY_TAG_LENGTH) return false;
  for (size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = DIGITS[digest[i] & 15];
    text[2 * i + 1] = DIGITS[digest[i] >> 4];
  }
  text[INTEGRITY_TAG_LENGTH] = '\0';
  return true;
}

bool integr_text_to_digest(std::string_view text, IntegrityDigest& digest) {
  return integr_text_to_bytes(text, digest, -1);
}

bool integr_text_to_bytes(std::string_view text, MutableBytes bytes, int limit) {
  if (limit < 0 && text.size() != INTEGRITY_TAG_LENGTH) return false;
  if (limit >= 0) text = text.substr(0, limit);
  const size_t count = std::min(text.size(), INTEGRITY_TAG_LENGTH) / 2;
  if (text.size() % 2 != 0 || count > bytes.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(digit_value(text[2 * i]) + 16 * digit_value(text[2 * i + 1]));
  }
  return true;
}
