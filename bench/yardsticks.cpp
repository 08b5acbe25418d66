#include "bench/yardsticks.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include <openssl/bn.h>

#include "core/cipher_modes.h"
#include "core/cipher_rounds.h"
#include "core/key_meshing.h"
#include "core/sbox.h"
#include "tests/support/data.h"

namespace {

struct PlainCipher {
  std::array<uint32_t, 8> key;
  ExpandedSbox table;
};

// Encryption takes the key words forwards three times and then backwards; decryption forwards once.
template <bool DECRYPTING = false>
[[gnu::always_inline]] inline uint64_t cipher_block(const PlainCipher& cipher, uint64_t block) {
  const ExpandedSbox& table = cipher.table;
  auto n1 = static_cast<uint32_t>(block);
  auto n2 = static_cast<uint32_t>(block >> 32);
#pragma GCC unroll 32
  for (size_t round = 0; round < 32; ++round) {
    const size_t forward_rounds = DECRYPTING ? 8 : 24;
    const uint32_t x = n1 + cipher.key[round < forward_rounds ? round % 8 : 7 - round % 8];
    n2 ^= table[0][x & 0xFF] ^ table[1][x >> 8 & 0xFF] ^ table[2][x >> 16 & 0xFF] ^ table[3][x >> 24];
    std::swap(n1, n2);
  }
  return uint64_t{n1} << 32 | n2;
}

// L's rounds for four blocks side by side, so that the processor has one lane's work to do while another's
// look-ups are on their way. In C++ the compiler keeps the lanes' halves on the stack and copies them between
// registers, even when each half has a name of its own; these rounds take a fifth less time on x64 and a
// tenth less on x86. A lane's round adds the key word to n1 in EAX, takes its bytes into ECX in turn and XORs
// their look-ups straight into n2. The key words lie just before the table.
static_assert(CIPHER_LANES == 4 && offsetof(PlainCipher, table) == sizeof(PlainCipher::key));

// clang-format off
#ifdef __x86_64__
#define PLAIN_INDEX "%%rcx"
#else
#define PLAIN_INDEX "%%ecx"
#endif
#define PLAIN_LOOK_UPS(N2)                                             \
  "movzbl %%al, %%ecx\n\t"                                             \
  "xor (%[table], " PLAIN_INDEX ", 4), %[" N2 "]\n\t"                  \
  "movzbl %%ah, %%ecx\n\t"                                             \
  "xor 1024(%[table], " PLAIN_INDEX ", 4), %[" N2 "]\n\t"              \
  "shr $16, %%eax\n\t"                                                 \
  "movzbl %%al, %%ecx\n\t"                                             \
  "xor 2048(%[table], " PLAIN_INDEX ", 4), %[" N2 "]\n\t"              \
  "movzbl %%ah, %%ecx\n\t"                                             \
  "xor 3072(%[table], " PLAIN_INDEX ", 4), %[" N2 "]\n\t"
#ifdef __x86_64__
// All eight halves stay in registers; a round takes turns at which of a lane's two holds n1.
#define PLAIN_LANE(N1, N2, KEY)                                        \
  "mov %[" N1 "], %%eax\n\t"                                           \
  "add " KEY "(%[table]), %%eax\n\t"                                   \
  PLAIN_LOOK_UPS(N2)
#define PLAIN_ODD_ROUND(KEY) PLAIN_LANE("x0", "y0", KEY) PLAIN_LANE("x1", "y1", KEY) \
                             PLAIN_LANE("x2", "y2", KEY) PLAIN_LANE("x3", "y3", KEY)
#define PLAIN_EVEN_ROUND(KEY) PLAIN_LANE("y0", "x0", KEY) PLAIN_LANE("y1", "x1", KEY) \
                              PLAIN_LANE("y2", "x2", KEY) PLAIN_LANE("y3", "x3", KEY)
#else
// Seven registers hold the table, the round value, its byte and, of each lane, the half that the round before
// made, which is this round's n1. Its n2 waits in one of two slots that take turns: the round leaves n1 in
// the other, where the next round finds it as n2, and makes the new n1 in the register.
#define PLAIN_LANE(LANE, FROM, TO, KEY)                                \
  "mov %[x" LANE "], %%eax\n\t"                                       \
  "add " KEY "(%[table]), %%eax\n\t"                                   \
  "mov %[x" LANE "], %[" TO LANE "]\n\t"                               \
  "mov %[" FROM LANE "], %[x" LANE "]\n\t"                             \
  PLAIN_LOOK_UPS("x" LANE)
#define PLAIN_ODD_ROUND(KEY) PLAIN_LANE("0", "y", "spare", KEY) PLAIN_LANE("1", "y", "spare", KEY) \
                             PLAIN_LANE("2", "y", "spare", KEY) PLAIN_LANE("3", "y", "spare", KEY)
#define PLAIN_EVEN_ROUND(KEY) PLAIN_LANE("0", "spare", "y", KEY) PLAIN_LANE("1", "spare", "y", KEY) \
                              PLAIN_LANE("2", "spare", "y", KEY) PLAIN_LANE("3", "spare", "y", KEY)
#endif
#define PLAIN_FORWARD                                                                      \
  PLAIN_ODD_ROUND("-32") PLAIN_EVEN_ROUND("-28") PLAIN_ODD_ROUND("-24") PLAIN_EVEN_ROUND("-20") \
  PLAIN_ODD_ROUND("-16") PLAIN_EVEN_ROUND("-12") PLAIN_ODD_ROUND("-8") PLAIN_EVEN_ROUND("-4")
#define PLAIN_BACKWARD                                                                     \
  PLAIN_ODD_ROUND("-4") PLAIN_EVEN_ROUND("-8") PLAIN_ODD_ROUND("-12") PLAIN_EVEN_ROUND("-16") \
  PLAIN_ODD_ROUND("-20") PLAIN_EVEN_ROUND("-24") PLAIN_ODD_ROUND("-28") PLAIN_EVEN_ROUND("-32")
// clang-format on

// A block's low word is n1. After the rounds, x holds the last n1 made, which goes in the high word.
void encrypt_lanes(const PlainCipher& cipher, uint64_t* group) {
#ifdef __x86_64__
  // The asm loads and stores the halves itself: the compiler would move them through vector registers by way
  // of the stack, and wait there for every group. Its effect is on memory alone, hence volatile.
  uint32_t x0, x1, x2, x3, y0, y1, y2, y3;
  // clang-format off
  asm volatile("mov (%[group]), %[x0]\n\t"
      "mov 4(%[group]), %[y0]\n\t"
      "mov 8(%[group]), %[x1]\n\t"
      "mov 12(%[group]), %[y1]\n\t"
      "mov 16(%[group]), %[x2]\n\t"
      "mov 20(%[group]), %[y2]\n\t"
      "mov 24(%[group]), %[x3]\n\t"
      "mov 28(%[group]), %[y3]\n\t"
      PLAIN_FORWARD PLAIN_FORWARD PLAIN_FORWARD PLAIN_BACKWARD
      "mov %[y0], (%[group])\n\t"
      "mov %[x0], 4(%[group])\n\t"
      "mov %[y1], 8(%[group])\n\t"
      "mov %[x1], 12(%[group])\n\t"
      "mov %[y2], 16(%[group])\n\t"
      "mov %[x2], 20(%[group])\n\t"
      "mov %[y3], 24(%[group])\n\t"
      "mov %[x3], 28(%[group])\n\t"
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [y0] "=&r"(y0), [y1] "=&r"(y1),
        [y2] "=&r"(y2), [y3] "=&r"(y3)
      : [group] "r"(group), [table] "r"(cipher.table.data())
      : "rax", "rcx", "cc", "memory");
  // clang-format on
#else
  std::array<uint32_t, CIPHER_LANES> x;
  std::array<uint32_t, CIPHER_LANES> y;
  std::array<uint32_t, CIPHER_LANES> spare;
  for (size_t lane = 0; lane < CIPHER_LANES; ++lane) {
    x[lane] = static_cast<uint32_t>(group[lane]);
    y[lane] = static_cast<uint32_t>(group[lane] >> 32);
  }
  // No register is left to address the cipher with, so the asm says that it reads memory.
  asm(PLAIN_FORWARD PLAIN_FORWARD PLAIN_FORWARD PLAIN_BACKWARD
      : [x0] "+r"(x[0]), [x1] "+r"(x[1]), [x2] "+r"(x[2]), [x3] "+r"(x[3]), [y0] "+m"(y[0]), [y1] "+m"(y[1]),
        [y2] "+m"(y[2]), [y3] "+m"(y[3]), [spare0] "=m"(spare[0]), [spare1] "=m"(spare[1]),
        [spare2] "=m"(spare[2]), [spare3] "=m"(spare[3])
      : [table] "r"(cipher.table.data())
      : "eax", "ecx", "cc", "memory");
  for (size_t lane = 0; lane < CIPHER_LANES; ++lane) group[lane] = uint64_t{x[lane]} << 32 | y[lane];
#endif
}
#undef PLAIN_INDEX
#undef PLAIN_LOOK_UPS
#undef PLAIN_LANE
#undef PLAIN_ODD_ROUND
#undef PLAIN_EVEN_ROUND
#undef PLAIN_FORWARD
#undef PLAIN_BACKWARD

using Blocks = std::vector<uint64_t>;

// The buffer is a whole number of lane groups.
void plain_ecb_in_lanes(const PlainCipher& cipher, Blocks& blocks) {
  for (size_t at = 0; at < blocks.size(); at += CIPHER_LANES) {
    encrypt_lanes(cipher, &blocks[at]);
  }
}

void plain_ecb(const PlainCipher& cipher, Blocks& blocks) {
  for (uint64_t& block : blocks) block = cipher_block(cipher, block);
}

// Key meshing, as every parameter set has it: the key becomes its own decryption of a constant, and the
// feedback is encrypted under the new key.
void mesh_key(PlainCipher& cipher, uint64_t& feedback) {
  std::array<uint64_t, GOST_KEY_SIZE / GOST_BLOCK_SIZE> key;
  copy_bytes(mutable_bytes_of(key), bytes_of(KEY_MESHING_CONSTANT));
  for (uint64_t& block : key) block = cipher_block<true>(cipher, block);
  copy_bytes(mutable_bytes_of(cipher.key), bytes_of(key));
  feedback = cipher_block(cipher, feedback);
}

// CFB encryption with key meshing after every kilobyte. Each run starts a message of its own.
void plain_cfb(const PlainCipher& cipher, Blocks& blocks) {
  constexpr size_t MESHING_BLOCKS = KEY_MESHING_INTERVAL / GOST_BLOCK_SIZE;
  PlainCipher meshed = cipher;
  uint64_t feedback = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0 && i % MESHING_BLOCKS == 0) mesh_key(meshed, feedback);
    feedback = blocks[i] ^= cipher_block(meshed, feedback);
  }
}

PlainCipher plain_cipher() {
  PlainCipher cipher;
  copy_bytes(mutable_bytes_of(cipher.key), pattern(GOST_KEY_SIZE));
  sbox_expand(SBOX_CIPHER_1, cipher.table);
  return cipher;
}

using PlainMode = void (*)(const PlainCipher& cipher, Blocks& blocks);
using CoreMode = bool (*)(MutableBytes data, CipherContext& context, const SecureBuffer& sbox);

bool core_ecb(MutableBytes data, CipherContext& context, const SecureBuffer& sbox) {
  return cctx_ecb_encrypt(data, context, sbox);
}

bool core_cfb(MutableBytes data, CipherContext& context, const SecureBuffer& sbox) {
  return cctx_process(data, context, sbox, CIPHER_MODE_CFB_ENCRYPT);
}

// A yardstick that computed something else would prove nothing: the plain cipher's mode against the core's,
// over a few kilobytes.
bool agrees_with_core(PlainMode mode, CoreMode core_mode) {
  const PlainCipher cipher = plain_cipher();
  Blocks blocks(3 * KEY_MESHING_INTERVAL / GOST_BLOCK_SIZE + CIPHER_LANES);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = i * uint64_t{0x0123456789ABCDEF};
  const Bytes bytes = {reinterpret_cast<const uint8_t*>(blocks.data()), blocks.size() * GOST_BLOCK_SIZE};
  ByteVector data(bytes.begin(), bytes.end());
  const OwnedCipherContext context = cctx_create(nullptr, masked_create(nullptr, bytes_of(cipher.key)));
  const OwnedBuffer sbox = sbox_create(SBOX_CIPHER_1);
  const bool done = core_mode(data, *context, *sbox);
  mode(cipher, blocks);
  return done && std::ranges::equal(data, bytes);
}

Workload plain_workload(PlainMode mode, CoreMode core_mode) {
  bench_require(agrees_with_core(mode, core_mode), "The plain cipher");
  return {[mode, cipher = plain_cipher(), blocks = Blocks(BENCH_BUFFER_SIZE / GOST_BLOCK_SIZE)]() mutable {
            mode(cipher, blocks);
          },
          BENCH_BUFFER_SIZE};
}

std::shared_ptr<BIGNUM> to_bignum(Bytes number) {
  return {BN_lebin2bn(number.data(), static_cast<int>(number.size()), nullptr), BN_free};
}

}  // namespace

Yardstick plain_cipher_yardstick() { return {"Y", plain_workload(plain_ecb, core_ecb)}; }

Yardstick plain_lanes_yardstick() { return {"L", plain_workload(plain_ecb_in_lanes, core_ecb)}; }

Yardstick plain_cfb_yardstick() { return {"plain", plain_workload(plain_cfb, core_cfb)}; }

Yardstick openssl_exponentiation_yardstick(Bytes base, Bytes exponent, Bytes modulus) {
  const std::shared_ptr<BN_CTX> scratch(BN_CTX_new(), BN_CTX_free);
  const auto run = [scratch, power = to_bignum({}), a = to_bignum(base), e = to_bignum(exponent),
                    m = to_bignum(modulus)] {
    bench_require(BN_mod_exp_mont(power.get(), a.get(), e.get(), m.get(), scratch.get(), nullptr) == 1,
                  "BN_mod_exp_mont");
  };
  return {"E", {run}};
}
