#include "tests/support/reference.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <utility>

#include <openssl/bn.h>

namespace {

// One of OpenSSL's numbers.
struct Number {
  Number() : owned(BN_new()) {}
  explicit Number(Bytes little_endian)
      : owned(BN_lebin2bn(little_endian.data(), static_cast<int>(little_endian.size()), nullptr)) {}
  operator BIGNUM*() const { return owned.get(); }

  Owned<BIGNUM, BN_free> owned;
};

ByteVector published_number(const DataSection& set, const std::string& name) {
  const ByteVector digits = set.bytes(name);
  return {digits.rbegin(), digits.rend()};
}

// RFC 4357, 2.3.2.
constexpr uint8_t MESHING_CONSTANT[32] = {0x69, 0x00, 0x72, 0x22, 0x64, 0xC9, 0x04, 0x23, 0x8D, 0x3A, 0xDB,
                                          0x96, 0x46, 0xE9, 0x2A, 0xC4, 0x18, 0xFE, 0xAC, 0x94, 0x00, 0xED,
                                          0x07, 0x12, 0xC0, 0x86, 0xDC, 0xC2, 0xEF, 0x4C, 0xA9, 0x2B};

// K1 to K8: substitution n acts on bits 4n to 4n+3. Row j of the stored box holds K1[j] in the high nibble of
// its first byte, K2[j] in the low one, and so on.
using Substitutions = std::array<std::array<uint8_t, 16>, 8>;

Substitutions unpack(Bytes packed) {
  if (packed.size() != 64) throw std::invalid_argument("a box has 64 bytes");
  Substitutions k;
  for (size_t j = 0; j < 16; ++j) {
    for (size_t i = 0; i < 4; ++i) {
      k[2 * i][j] = packed[4 * j + i] >> 4;
      k[2 * i + 1][j] = packed[4 * j + i] & 15;
    }
  }
  return k;
}

uint32_t round_function(uint32_t x, const Substitutions& k) {
  uint32_t substituted = 0;
  for (int n = 0; n < 8; ++n) substituted |= uint32_t{k[n][x >> 4 * n & 15]} << 4 * n;
  return std::rotl(substituted, 11);
}

struct Cipher {
  Cipher(Bytes key, Bytes packed_sbox) : k(unpack(packed_sbox)) {
    if (key.size() != 32) throw std::invalid_argument("a key has 32 bytes");
    for (size_t i = 0; i < words.size(); ++i) words[i] = load_le32(&key[4 * i]);
  }

  // Rounds over the key words in this order, each of them ending with the exchange of the halves.
  void rounds(MutableBytes block, std::string_view order) const {
    uint32_t n1 = load_le32(block.data()), n2 = load_le32(block.data() + 4);
    for (const char word : order) n2 = std::exchange(n1, n2 ^ round_function(n1 + words[word - '0'], k));
    store_le32(block.data(), n1);
    store_le32(block.data() + 4, n2);
  }

  std::array<uint32_t, 8> words;
  Substitutions k;
};

constexpr std::string_view ENCRYPTION = "01234567012345670123456776543210";
constexpr std::string_view DECRYPTION = "01234567765432107654321076543210";
constexpr std::string_view MAC_ROUNDS = "0123456701234567";

}  // namespace

ReferenceDomain reference_domain(const std::string& oid) {
  const DataSection set = published_parameter_set(oid);
  return {published_number(set, "p"), published_number(set, "q"), published_number(set, "a")};
}

bool reference_gost94_valid(const ReferenceDomain& domain, Bytes y, Bytes hash, Bytes signature) {
  if (signature.size() != 64) return false;
  const Owned<BN_CTX, BN_CTX_free> scratch(BN_CTX_new());
  const Number p(domain.p), q(domain.q), a(domain.a), public_value(y);
  const Number r(signature.first(32)), s(signature.last(32));
  if (BN_is_zero(r) || BN_is_zero(s) || BN_cmp(r, q) >= 0 || BN_cmp(s, q) >= 0) return false;

  const Number h(hash), v, z1, z2, u, power_of_y, q_minus_2;
  BN_nnmod(h, h, q, scratch.get());
  if (BN_is_zero(h)) BN_one(h);
  // v = h^(q-2) = 1/h, z1 = s v, z2 = (q - r) v, and r = (a^z1 y^z2 mod p) mod q
  BN_copy(q_minus_2, q);
  BN_sub_word(q_minus_2, 2);
  BN_mod_exp(v, h, q_minus_2, q, scratch.get());
  BN_mod_mul(z1, s, v, q, scratch.get());
  BN_sub(z2, q, r);
  BN_mod_mul(z2, z2, v, q, scratch.get());
  BN_mod_exp(u, a, z1, p, scratch.get());
  BN_mod_exp(power_of_y, public_value, z2, p, scratch.get());
  BN_mod_mul(u, u, power_of_y, p, scratch.get());
  BN_nnmod(u, u, q, scratch.get());
  return BN_cmp(u, r) == 0;
}

ByteVector reference_ecb(Bytes key, Bytes packed_sbox, Bytes data, bool decrypting) {
  if (data.size() % 8 != 0) throw std::invalid_argument("blocks of 8 bytes");
  const Cipher cipher(key, packed_sbox);
  ByteVector result = to_vector(data);
  for (auto block = result.begin(); block != result.end(); block += 8) {
    cipher.rounds({&*block, 8}, decrypting ? DECRYPTION : ENCRYPTION);
    std::rotate(block, block + 4, block + 8);  // the last round exchanges nothing
  }
  return result;
}

ByteVector reference_mac(Bytes key, Bytes packed_sbox, Bytes data) {
  const Cipher cipher(key, packed_sbox);
  ByteVector padded = to_vector(data);
  padded.resize(std::max<size_t>(16, (data.size() + 7) / 8 * 8));
  ByteVector state(8);
  for (size_t i = 0; i < padded.size(); ++i) {
    state[i % 8] ^= padded[i];
    if (i % 8 == 7) cipher.rounds(state, MAC_ROUNDS);
  }
  state.resize(4);
  return state;
}

ByteVector reference_meshed_key(Bytes key, Bytes packed_sbox) {
  return reference_ecb(key, packed_sbox, MESHING_CONSTANT, true);
}
