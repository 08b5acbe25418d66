#include "core/random_tests.h"

#include <bitset>
#include <numeric>

#include "core/error_detail.h"

namespace {

constexpr unsigned POKER_LIMIT = 265345;

constexpr size_t SAMPLE_SIZE = 19 * RANDOM_BLOCK_SIZE;
constexpr size_t COUNTED_WORDS = 4608;  // the rest of the sample is there for the lags to reach into
constexpr size_t MAX_LAG = 256;
constexpr int EXPECTED_COUNT = COUNTED_WORDS * 32 / 2;
constexpr int DEVIATION_LIMIT = 710;
// A sound sequence is off in one count in 4,600. With one chance more, one of the 257 counts would fail a
// sound generator once in 80,000 tests; with two, once in 380 million.
constexpr int ATTEMPTS = 3;

// Test 0 counts the ones; test n counts the bits that differ from the one n places on.
using TestSet = std::bitset<MAX_LAG + 1>;

// The 64 bits from that position of a sequence that runs through each word from bit 31 down.
uint64_t bits_at(Bytes sample, size_t position) {
  const uint8_t* words = &sample[position / 32 * 4];
  const unsigned skipped = position % 32;
  const uint64_t front = uint64_t{load_le32(words)} << 32 | load_le32(words + 4);
  return front << skipped | uint64_t{load_le32(words + 8)} >> (32 - skipped);
}

bool count_is_plausible(Bytes sample, size_t lag) {
  int count = 0;
  for (size_t position = 0; position < COUNTED_WORDS * 32; position += 64) {
    count += std::popcount(bits_at(sample, position) ^ (lag > 0 ? bits_at(sample, position + lag) : 0));
  }
  return std::abs(count - EXPECTED_COUNT) < DEVIATION_LIMIT;
}

}  // namespace

bool random_poker_test(Bytes block) {
  std::array<unsigned, 16> counts = {};
  for (const uint8_t byte : block) {
    ++counts[byte & 15];
    ++counts[byte >> 4];
  }
  return std::inner_product(counts.begin(), counts.end(), counts.begin(), 0U) < POKER_LIMIT;
}

bool random_stat_test(RandomGenerator& generator) {
  const SecretBlock sample(SAMPLE_SIZE);
  if (!sample) return false;
  TestSet passed;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (!generator.get_bytes(generator, sample.bytes())) return false;
    for (size_t lag = 0; lag < passed.size(); ++lag) {
      if (!passed[lag]) passed[lag] = count_is_plausible(sample.bytes(), lag);
    }
    if (passed.all()) return true;
  }
  return fail(NTE_FAIL, DETAIL_RNG_STATS);
}
