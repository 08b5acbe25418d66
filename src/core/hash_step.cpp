#include "core/hash_step.h"

#include "core/cipher_rounds.h"

namespace {

constexpr size_t QUARTERS = 4;

// Of the key generation's constants, only this one is not zero.
constexpr HashQuarters C3 = {0xFF00FF00FF00FF00, 0x00FF00FF00FF00FF, 0xFF0000FF00FFFF00, 0xFF00FFFF000000FF};

using StepKey = std::array<uint32_t, CIPHER_KEY_WORDS>;

// One key for each lane, in clear: they come from the message, not from a key object.
struct StepKeys {
  const StepKey* of_lane;

  [[gnu::always_inline]] auto adder(size_t index) const {
    return [this, index](uint32_t half, size_t lane) { return half + of_lane[lane][index]; };
  }
};

HashQuarters operator^(const HashQuarters& a, const HashQuarters& b) {
  return {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2], a[3] ^ b[3]};
}

HashQuarters transform_a(const HashQuarters& y) { return {y[1], y[2], y[3], y[0] ^ y[1]}; }

// Exchanges the fields of b that the mask selects with the fields of a that lie `shift` bits higher.
void exchange_fields(uint64_t& a, uint64_t& b, int shift, uint64_t mask) {
  const uint64_t difference = (a >> shift ^ b) & mask;
  a ^= difference << shift;
  b ^= difference;
}

// Key word m takes byte m of each quarter: a transposition, first of bytes and then of byte pairs.
[[gnu::always_inline]] inline void transform_p(StepKey& key, HashQuarters w) {
  constexpr uint64_t EVEN_BYTES = 0x00FF00FF00FF00FF;
  constexpr uint64_t EVEN_PAIRS = 0x0000FFFF0000FFFF;
  exchange_fields(w[0], w[1], 8, EVEN_BYTES);
  exchange_fields(w[2], w[3], 8, EVEN_BYTES);
  exchange_fields(w[0], w[2], 16, EVEN_PAIRS);
  exchange_fields(w[1], w[3], 16, EVEN_PAIRS);
#pragma GCC unroll 4
  for (size_t m = 0; m < QUARTERS; ++m) {
    key[m] = static_cast<uint32_t>(w[m]);
    key[m + QUARTERS] = static_cast<uint32_t>(w[m] >> 32);
  }
}

void generate_keys(std::array<StepKey, QUARTERS>& keys, HashQuarters u, HashQuarters v) {
  constexpr size_t KEY_WITH_CONSTANT = 2;
#pragma GCC unroll 4
  for (size_t j = 0; j < QUARTERS; ++j) {
    if (j == KEY_WITH_CONSTANT) u = u ^ C3;
    transform_p(keys[j], u ^ v);
    u = transform_a(u);
    v = transform_a(transform_a(v));
  }
}

// Encrypts as many quarters as there are lanes, each under its own key.
[[gnu::noinline]] void hctx_encrypt_block(uint64_t* quarters, const ExpandedSbox& table,
                                          const StepKey* keys) {
  Lanes<CIPHER_LANES> blocks;
#pragma GCC unroll 4
  for (size_t lane = 0; lane < CIPHER_LANES; ++lane) {
    blocks[lane] = load_block(bytes_of(quarters[lane]).data());
  }
  blocks = run_rounds<ENCRYPTION>(blocks, StepKeys{keys}, table);
#pragma GCC unroll 4
  for (size_t lane = 0; lane < CIPHER_LANES; ++lane) {
    quarters[lane] = uint64_t{blocks[lane].n2} << 32 | blocks[lane].n1;
  }
}

// The 64 bits that begin `shift` bits into `low`.
uint64_t window(uint64_t low, uint64_t high, int shift) { return low >> shift | high << (64 - shift); }

// Psi is a shift register of 16-bit words: z[i + 16] = z[i] ^ z[i+1] ^ z[i+2] ^ z[i+3] ^ z[i+12] ^ z[i+15].
// These are its next four. Only the last term depends on the word before, and a running XOR supplies that.
[[gnu::always_inline]] inline uint64_t psi_output(const HashQuarters& y) {
  uint64_t next = y[0] ^ window(y[0], y[1], 16) ^ window(y[0], y[1], 32) ^ window(y[0], y[1], 48);
  next ^= y[3] ^ y[3] >> 48;
  next ^= next << 16;
  return next ^ next << 32;
}

template <size_t Times>
[[gnu::always_inline]] inline HashQuarters transform_psi(HashQuarters y) {
#pragma GCC unroll 16
  for (size_t i = 0; i < Times / 4; ++i) y = {y[1], y[2], y[3], psi_output(y)};
  if constexpr (constexpr int SHIFT = Times % 4 * 16; SHIFT != 0) {
    y = {window(y[0], y[1], SHIFT), window(y[1], y[2], SHIFT), window(y[2], y[3], SHIFT),
         window(y[3], psi_output(y), SHIFT)};
  }
  return y;
}

}  // namespace

void hctx_step(HashQuarters& chaining_value, const HashQuarters& block, const ExpandedSbox& table) {
  std::array<StepKey, QUARTERS> keys;
  generate_keys(keys, chaining_value, block);
  HashQuarters s = chaining_value;
  for (size_t i = 0; i < QUARTERS; i += CIPHER_LANES) hctx_encrypt_block(&s[i], table, &keys[i]);
  chaining_value = transform_psi<61>(chaining_value ^ transform_psi<1>(block ^ transform_psi<12>(s)));
}

void hctx_add256(HashQuarters& sum, const HashQuarters& block) {
  uint64_t carry = 0;
  for (size_t i = 0; i < QUARTERS; ++i) {
    const uint64_t addend = block[i] + carry;
    sum[i] += addend;
    carry = uint64_t{addend < carry} + uint64_t{sum[i] < addend};
  }
}
