#include "bench/yardsticks.h"

#include <memory>

#include <openssl/bn.h>

#include "core/cipher_modes.h"
#include "core/cipher_rounds.h"
#include "core/sbox.h"
#include "tests/support/data.h"

namespace {

struct PlainCipher {
  std::array<uint32_t, 8> key;
  ExpandedSbox table;
};

[[gnu::always_inline]] inline uint64_t encrypt_block(const PlainCipher& cipher, uint64_t block) {
  const ExpandedSbox& table = cipher.table;
  auto n1 = static_cast<uint32_t>(block);
  auto n2 = static_cast<uint32_t>(block >> 32);
#pragma GCC unroll 32
  for (size_t round = 0; round < 32; ++round) {
    const uint32_t x = n1 + cipher.key[round < 24 ? round % 8 : 31 - round];
    n2 ^= table[0][x & 0xFF] ^ table[1][x >> 8 & 0xFF] ^ table[2][x >> 16 & 0xFF] ^ table[3][x >> 24];
    std::swap(n1, n2);
  }
  return uint64_t{n1} << 32 | n2;
}

// The same rounds for several blocks side by side, so that the processor has one lane's work to do while
// another's look-ups are on their way.
template <size_t Count>
[[gnu::always_inline]] inline void encrypt_lanes(const PlainCipher& cipher, uint64_t* blocks) {
  const ExpandedSbox& table = cipher.table;
  std::array<uint32_t, Count> n1;
  std::array<uint32_t, Count> n2;
  for (size_t lane = 0; lane < Count; ++lane) {
    n1[lane] = static_cast<uint32_t>(blocks[lane]);
    n2[lane] = static_cast<uint32_t>(blocks[lane] >> 32);
  }
#pragma GCC unroll 32
  for (size_t round = 0; round < 32; ++round) {
    const uint32_t k = cipher.key[round < 24 ? round % 8 : 31 - round];
#pragma GCC unroll 8
    for (size_t lane = 0; lane < Count; ++lane) {
      const uint32_t x = n1[lane] + k;
      n2[lane] ^= table[0][x & 0xFF] ^ table[1][x >> 8 & 0xFF] ^ table[2][x >> 16 & 0xFF] ^ table[3][x >> 24];
      std::swap(n1[lane], n2[lane]);
    }
  }
  for (size_t lane = 0; lane < Count; ++lane) blocks[lane] = uint64_t{n1[lane]} << 32 | n2[lane];
}

using Blocks = std::vector<uint64_t>;

// The buffer is a whole number of lane groups.
void plain_ecb_in_lanes(const PlainCipher& cipher, Blocks& blocks) {
  for (size_t at = 0; at < blocks.size(); at += CIPHER_LANES) {
    encrypt_lanes<CIPHER_LANES>(cipher, &blocks[at]);
  }
}

void plain_ecb(const PlainCipher& cipher, Blocks& blocks) {
  for (uint64_t& block : blocks) block = encrypt_block(cipher, block);
}

void plain_cfb(const PlainCipher& cipher, Blocks& blocks) {
  uint64_t feedback = 0;
  for (uint64_t& block : blocks) feedback = block ^= encrypt_block(cipher, feedback);
}

// A yardstick that computed something else would prove nothing.
bool agrees_with_core(const PlainCipher& cipher) {
  uint64_t block = 0;
  const OwnedCipherContext context = cctx_create(nullptr, masked_create(nullptr, bytes_of(cipher.key)));
  return cctx_ecb_encrypt(mutable_bytes_of(block), *context, *sbox_create(SBOX_CIPHER_1)) &&
         block == encrypt_block(cipher, 0);
}

Workload plain_workload(void (*mode)(const PlainCipher& cipher, Blocks& blocks)) {
  PlainCipher cipher;
  copy_bytes(mutable_bytes_of(cipher.key), pattern(GOST_KEY_SIZE));
  sbox_expand(SBOX_CIPHER_1, cipher.table);
  bench_require(agrees_with_core(cipher), "The plain cipher");
  return {[=, blocks = Blocks(BENCH_BUFFER_SIZE / GOST_BLOCK_SIZE)]() mutable { mode(cipher, blocks); },
          BENCH_BUFFER_SIZE};
}

std::shared_ptr<BIGNUM> to_bignum(Bytes number) {
  return {BN_lebin2bn(number.data(), static_cast<int>(number.size()), nullptr), BN_free};
}

}  // namespace

Yardstick plain_cipher_yardstick() { return {"Y", plain_workload(plain_ecb)}; }

Yardstick plain_lanes_yardstick() {
  PlainCipher cipher;
  sbox_expand(SBOX_CIPHER_1, cipher.table);
  copy_bytes(mutable_bytes_of(cipher.key), pattern(GOST_KEY_SIZE));
  Blocks one_by_one(CIPHER_LANES);
  for (size_t i = 0; i < one_by_one.size(); ++i) one_by_one[i] = i * 0x0123456789ABCDEF;
  Blocks side_by_side = one_by_one;
  plain_ecb(cipher, one_by_one);
  plain_ecb_in_lanes(cipher, side_by_side);
  bench_require(side_by_side == one_by_one, "The cipher in lanes");
  return {"L", plain_workload(plain_ecb_in_lanes)};
}

Yardstick plain_cfb_yardstick() { return {"plain", plain_workload(plain_cfb)}; }

Yardstick openssl_exponentiation_yardstick(Bytes base, Bytes exponent, Bytes modulus) {
  const std::shared_ptr<BN_CTX> scratch(BN_CTX_new(), BN_CTX_free);
  const auto run = [scratch, power = to_bignum({}), a = to_bignum(base), e = to_bignum(exponent),
                    m = to_bignum(modulus)] {
    bench_require(BN_mod_exp_mont(power.get(), a.get(), e.get(), m.get(), scratch.get(), nullptr) == 1,
                  "BN_mod_exp_mont");
  };
  return {"E", {run}};
}
