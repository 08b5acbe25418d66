// The generator and the tests of its output.
#include "core/cipher_modes.h"
#include "core/random_mix.h"
#include "core/random_tests.h"
#include "tests/core/fixture.h"

namespace {

// A context's generator under a root that always gives the same bytes, so that its output can be foreseen.
class Generator : public CoreTest {
 protected:
  Generator() {
    rwlock_init(root.lock);
    root.generator = random_create(nullptr, *default_sbox);
    root.generator->get_bytes = [](RandomGenerator&, MutableBytes out) {
      copy_bytes(out, pattern(out.size()));
      return true;
    };
  }
  ~Generator() override { rwlock_delete(root.lock); }

  OwnedGenerator create() {
    const RandomOwner owner = {name, start_vector.get(), &root};
    return random_create(&owner, *default_sbox);
  }

  static ByteVector draw(RandomGenerator& from, size_t count) {
    ByteVector bytes(count);
    EXPECT_TRUE(random_get_bytes(from, bytes));
    return bytes;
  }

  RandomRoot root;
  const ByteVector name = ByteVector(64, 'n');
  const OwnedBuffer start_vector = secbuf_borrow(HASH_ZERO_START_VECTOR, HEAP_GENERAL);
  const RandomFreshInput fresh = array_of<RandomFreshInput>(pattern(RANDOM_FRESH_SIZE));
};

TEST(RandomMix, GivesTheKnownAnswers) {
  for (const DataSection& known : known_answers("random_mix")) {
    const auto input = array_of<std::array<uint32_t, 5>>(known.bytes("input"));
    for (const size_t words : {4, 5}) {
      auto state = array_of<RandomRegister>(known.bytes("register"));
      random_mix(state, std::span(input).first(words));
      EXPECT_EQ(to_hex(bytes_of(state)), known.text("with_" + std::to_string(words) + "_words"));
    }
  }
}

// The 16-byte pieces of a stream XORed together: every byte counts.
std::array<uint8_t, 16> folded(Bytes stream) {
  std::array<uint8_t, 16> fold = {};
  for (size_t i = 0; i < stream.size(); ++i) fold[i % fold.size()] ^= stream[i];
  return fold;
}

// The answers come from a separate model. 110 blocks take in a second re-keying and several rejected blocks.
TEST_F(Generator, GivesTheKnownStreamWithAndWithoutAKey) {
  const OwnedGenerator plain = create();
  ASSERT_TRUE(random_seed(*plain, {.fresh = &fresh}));
  ByteVector stream = draw(*plain, 3000);
  stream = stream + draw(*plain, 110 * RANDOM_BLOCK_SIZE - stream.size());
  EXPECT_EQ(to_hex(Bytes(stream).first(16)), "15457614c2e683686dfbab8e4bf0dcb0");
  EXPECT_EQ(to_hex(Bytes(stream).last(16)), "8cf946dced6204fa879f323823182f0d");
  // Both draws cross refills, the first twice and in mid-block, the second a hundred times.
  EXPECT_EQ(to_hex(Bytes(stream).subspan(1016, 16)), "d8406094fc48ba9b6c4a05758048f15f");
  EXPECT_EQ(to_hex(folded(stream)), "3c54d62445f68c5cd52ef37fc87ec274");

  const OwnedGenerator keyed = create();
  const OwnedBuffer key_sbox = sbox_create(SBOX_CIPHER_1);
  ASSERT_TRUE(random_seed(
      *keyed, {.key = masked(ByteVector(32, 0x5A)), .key_sbox = key_sbox.get(), .fresh = &fresh}));
  stream = draw(*keyed, 110 * RANDOM_BLOCK_SIZE);
  EXPECT_EQ(to_hex(Bytes(stream).first(16)), "be47c84989abde75f07c2496774a8e24");
  EXPECT_EQ(to_hex(Bytes(stream).last(16)), "61cd26b4d865bea57448f94ebc7c3626");
}

TEST_F(Generator, ASavedStateIsTakenUpUnlessItIsDamaged) {
  const OwnedGenerator first = create();
  const OwnedGenerator second = create();
  RandomSavedState saved;
  EXPECT_FALSE(random_save_state(*first, saved));
  ASSERT_TRUE(random_seed(*first, {}));
  ASSERT_TRUE(random_save_state(*first, saved));

  ASSERT_TRUE(random_seed(*first, {.fresh = &fresh}));
  ASSERT_TRUE(random_seed(*second, {.saved = &saved, .fresh = &fresh}));
  EXPECT_EQ(draw(*first, 32), draw(*second, 32));

  saved.checksum ^= 1;
  EXPECT_FAILS_WITH(random_seed(*second, {.saved = &saved}), NTE_KEYSET_ENTRY_BAD);
  EXPECT_EQ(draw(*first, 2000), draw(*second, 2000));
}

TEST_F(Generator, ReseedingNeverRepeatsItselfNotEvenFromZeros) {
  const OwnedGenerator reseeded = create();
  const RandomState zeros = {};
  std::set<RandomState> states = {zeros};
  for (const RandomState* from : {&zeros, &zeros, static_cast<const RandomState*>(nullptr)}) {
    RandomState state;
    ASSERT_TRUE(reseeded->reseed(*reseeded, from));
    ASSERT_TRUE(reseeded->get_state(*reseeded, state));
    EXPECT_TRUE(states.insert(state).second);
  }
}

// What a snapshot of a context's generator gives away, as of any generator: what is still to come until
// input from outside comes in, and here that input comes from the root, whose output the test knows.
TEST_F(Generator, ItsMemoryForetellsTheRestOfItsBlockAndTheBlocksToCome) {
  const auto block_of = [&](const RandomRegister& working) {
    ByteVector block(RANDOM_BLOCK_SIZE);
    const Bytes key_and_iv = bytes_of(working);
    EXPECT_TRUE(cctx_cfb_oneshot(nullptr, block, key_and_iv.first(GOST_KEY_SIZE),
                                 key_and_iv.subspan(GOST_KEY_SIZE, GOST_BLOCK_SIZE), *default_sbox));
    return block;
  };
  const OwnedGenerator context = create();
  ASSERT_TRUE(random_seed(*context, {.fresh = &fresh}));
  draw(*context, 100);
  const Bytes block = context->output_block->bytes();
  EXPECT_EQ(to_vector(block.first(100)), ByteVector(100));
  const ByteVector rest = to_vector(block.subspan(100));
  auto working = array_of<RandomRegister>(context->working_register->bytes());
  const ByteVector next = block_of(working);
  random_mix(working, array_of<std::array<uint32_t, RANDOM_SHORT_INPUT_WORDS>>(pattern(16)));

  EXPECT_EQ(draw(*context, rest.size()), rest);
  EXPECT_EQ(draw(*context, RANDOM_BLOCK_SIZE), next);
  EXPECT_EQ(draw(*context, RANDOM_BLOCK_SIZE), block_of(working));
}

TEST_F(Generator, ADamagedBlockIsNotHandedOut) {
  std::ranges::fill(generator->output_block->bytes(), 0);
  EXPECT_NE(draw(*generator, 32), ByteVector(32));
}

TEST_F(Generator, BadBlocksFailTheCallAndTheGeneratorRecovers) {
  const OwnedBuffer no_substitution = secbuf_create(sizeof(ExpandedSbox), HEAP_GENERAL);
  generator->sbox = no_substitution.get();
  EXPECT_FAILS_WITH(random_seed(*generator, {}), NTE_FAIL);
  EXPECT_EQ(error_detail_get(), DETAIL_RNG_BLOCK);
  EXPECT_FALSE(random_is_ready(generator.get()));
  EXPECT_FALSE(masked_create_random(*generator, 32));

  generator->sbox = default_sbox.get();
  EXPECT_TRUE(random_poker_test(draw(*generator, RANDOM_BLOCK_SIZE)));
  EXPECT_TRUE(random_is_ready(generator.get()));
}

TEST_F(Generator, AfterAFailedBlockNoIvIsRepeatedAndNoKeyGoesUnmasked) {
  const OwnedBuffer no_substitution = secbuf_create(sizeof(ExpandedSbox), HEAP_GENERAL);
  const auto fail_a_block = [&] {
    generator->sbox = no_substitution.get();
    EXPECT_FALSE(random_seed(*generator, {}));
  };
  const OwnedCipherContext context = cctx_create_random(*generator);
  const CipherBlock used_iv = context->iv;

  fail_a_block();
  EXPECT_FAILS_WITH(cctx_reset(generator.get(), *context), NTE_FAIL);
  EXPECT_FAILS_WITH(masked(pattern(32)), NTE_FAIL);
  generator->sbox = default_sbox.get();
  ASSERT_TRUE(cctx_reset(generator.get(), *context));
  EXPECT_NE(context->iv, used_iv);

  fail_a_block();
  generator->sbox = default_sbox.get();
  EXPECT_NE(to_vector(masked(pattern(32))->value->bytes()), pattern(32));
}

TEST_F(Generator, ItsOutputPassesTheStatisticsAndItLeaksNothing) {
  const size_t use = cspmem_use();
  EXPECT_TRUE(random_seed(*create(), {.key = masked(pattern(32)), .fresh = &fresh, .test_statistics = true}));
  EXPECT_EQ(cspmem_use(), use);
}

// The statistics read the generator through its slot, so a generator that claims to give zeros fails them.
TEST_F(Generator, ASeedingThatAsksForTheStatisticsFailsWithThem) {
  const OwnedGenerator poor = create();
  poor->get_bytes = [](RandomGenerator&, MutableBytes out) {
    std::ranges::fill(out, 0);
    return true;
  };
  EXPECT_TRUE(random_seed(*poor, {.fresh = &fresh}));
  EXPECT_FAILS_WITH(random_seed(*poor, {.fresh = &fresh, .test_statistics = true}), NTE_FAIL);
  EXPECT_EQ(error_detail_get(), DETAIL_RNG_STATS);
}

TEST(PokerTest, TheLimitIsExact) {
  const auto block_with = [](std::array<int, 16> excess) {
    ByteVector nibbles, block;
    for (uint8_t value = 0; value < 16; ++value) nibbles.insert(nibbles.end(), 128 + excess[value], value);
    for (size_t i = 0; i < nibbles.size(); i += 2) block.push_back(nibbles[i] << 4 | nibbles[i + 1]);
    return block;
  };
  EXPECT_TRUE(random_poker_test(block_with({40, -40})));          // 265344
  EXPECT_FALSE(random_poker_test(block_with({40, -40, 1, -1})));  // 265346; the sum is never odd
}

// Bit sequences for the statistics test, served by a generator that has nothing else.
class Statistics : public CoreTest {
 protected:
  using Bits = std::vector<bool>;
  static constexpr size_t COUNTED = 147456;

  Bits sound() {
    Bits bits(19 * RANDOM_BLOCK_SIZE * 8);
    for (auto bit : bits) bit = dice() & 1;
    return bits;
  }

  Bits with_ones(size_t count) {
    Bits bits = sound();
    for (size_t i = 0; i < COUNTED; ++i) bits[i] = i < count;
    std::shuffle(bits.begin(), bits.begin() + COUNTED, dice);
    return bits;
  }

  // That many of the counted bits differ from the one `lag` places on.
  Bits with_changes(size_t lag, size_t count) {
    const Bits changes = with_ones(count);
    Bits bits = sound();
    for (size_t i = 0; i < COUNTED; ++i) bits[i + lag] = bits[i] != changes[i];
    return bits;
  }

  // The samples in turn, one for each attempt of the test.
  static bool passes(std::vector<Bits> given) {
    static std::vector<Bits> samples;
    samples = std::move(given);
    std::ranges::reverse(samples);
    RandomGenerator source = {.get_bytes = [](RandomGenerator&, MutableBytes out) {
      std::ranges::fill(out, 0);
      for (size_t i = 0; i < 8 * out.size(); ++i) out[i / 8 ^ 3] |= samples.back()[i] << (7 - i % 8);
      samples.pop_back();
      return true;
    }};
    return random_stat_test(source);
  }
};

TEST_F(Statistics, TheLimitsAreExact) {
  for (const int deviation : {709, -709, 710, -710}) {
    const size_t count = COUNTED / 2 + deviation;
    const bool expected = std::abs(deviation) < 710;
    EXPECT_EQ(passes({with_ones(count), with_ones(count), with_ones(count)}), expected) << deviation;
    const size_t lag = deviation > 0 ? 256 : 33;
    EXPECT_EQ(passes({with_changes(lag, count), with_changes(lag, count), with_changes(lag, count)}),
              expected)
        << deviation;
  }
  EXPECT_EQ(error_detail_get(), DETAIL_RNG_STATS);
}

TEST_F(Statistics, EachNewSampleAnswersOnlyForWhatTheOthersFailed) {
  EXPECT_TRUE(passes({with_changes(1, 72000), with_changes(2, 72000)}));
  EXPECT_TRUE(passes({with_changes(1, 72000), with_changes(1, 72000), with_changes(2, 72000)}));
}

}  // namespace
