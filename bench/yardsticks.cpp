#include "bench/yardsticks.h"

#include <memory>

#include <openssl/bn.h>

#include "core/cipher_modes.h"
#include "core/sbox.h"
#include "tests/support/data.h"

namespace {

struct PlainCipher {
  std::array<uint32_t, 8> key;
  ExpandedSbox table;
  ByteVector data = pattern(BENCH_BUFFER_SIZE);
};

[[gnu::noinline]] void encrypt_plainly(const PlainCipher& cipher, MutableBytes data) {
  const ExpandedSbox& table = cipher.table;
  for (size_t at = 0; at < data.size(); at += GOST_BLOCK_SIZE) {
    uint32_t n1 = load_le32(&data[at]);
    uint32_t n2 = load_le32(&data[at + 4]);
#pragma GCC unroll 32
    for (size_t round = 0; round < 32; ++round) {
      const uint32_t x = n1 + cipher.key[round < 24 ? round % 8 : 31 - round];
      n2 ^= table[0][x & 0xFF] ^ table[1][x >> 8 & 0xFF] ^ table[2][x >> 16 & 0xFF] ^ table[3][x >> 24];
      std::swap(n1, n2);
    }
    store_le32(&data[at], n2);
    store_le32(&data[at + 4], n1);
  }
}

// A yardstick that computed something else would prove nothing.
bool agrees_with_core(const PlainCipher& cipher) {
  ByteVector plainly = pattern(GOST_BLOCK_SIZE);
  ByteVector by_core = plainly;
  encrypt_plainly(cipher, plainly);
  const OwnedCipherContext context = cctx_create(nullptr, masked_create(nullptr, bytes_of(cipher.key)));
  return cctx_ecb_encrypt(by_core, *context, *sbox_create(SBOX_CIPHER_1)) && by_core == plainly;
}

std::shared_ptr<BIGNUM> to_bignum(Bytes number) {
  return {BN_lebin2bn(number.data(), static_cast<int>(number.size()), nullptr), BN_free};
}

}  // namespace

Yardstick plain_cipher_yardstick() {
  const auto cipher = std::make_shared<PlainCipher>();
  copy_bytes(mutable_bytes_of(cipher->key), pattern(GOST_KEY_SIZE));
  sbox_expand(SBOX_CIPHER_1, cipher->table);
  bench_require(agrees_with_core(*cipher), "The plain cipher");
  return {"Y", {[cipher] { encrypt_plainly(*cipher, cipher->data); }, BENCH_BUFFER_SIZE}};
}

Yardstick openssl_exponentiation_yardstick(Bytes base, Bytes exponent, Bytes modulus) {
  const std::shared_ptr<BN_CTX> scratch(BN_CTX_new(), BN_CTX_free);
  const auto run = [scratch, power = to_bignum({}), a = to_bignum(base), e = to_bignum(exponent),
                    m = to_bignum(modulus)] {
    bench_require(BN_mod_exp_mont(power.get(), a.get(), e.get(), m.get(), scratch.get(), nullptr) == 1,
                  "BN_mod_exp_mont");
  };
  return {"E", {run}};
}
