// Whether masking survives the optimiser: after each kind of work, no eight consecutive bytes of a key are
// found in any heap or on the dead stack, nor in what the generator would make again.
#include "core/bignum.h"
#include "core/cipher_mac.h"
#include "core/cipher_modes.h"
#include "core/cipher_rounds.h"
#include "core/exponentiation.h"
#include "core/key_meshing.h"
#include "core/key_wrap.h"
#include "core/residue.h"
#include "tests/core/fixture.h"
#include "tests/support/residue_search.h"

namespace {

using InvertedKey = Inverted<GOST_KEY_SIZE>;

// The block that the generator's working register would make now. Were it the block that was handed out,
// the register would give away all of it.
ByteVector made_again(const RandomGenerator& generator) {
  ByteVector block(RANDOM_BLOCK_SIZE);
  const Bytes working = generator.working_register->bytes();
  EXPECT_TRUE(cctx_cfb_oneshot(nullptr, block, working.first(GOST_KEY_SIZE),
                               working.subspan(GOST_KEY_SIZE, GOST_BLOCK_SIZE), *generator.sbox));
  return block;
}

[[gnu::noinline]] void fill_with(MutableBytes bytes, const InvertedKey& key) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(~key[i % key.size()]);
}

// Fills the stack from `deepest` up to this frame with copies of the key. It is made as wipe_dead_stack is,
// so that the two frames reach alike.
[[gnu::noinline]] void leave_key_down_to(uint8_t* deepest, const InvertedKey& key) {
  uint8_t* const caller = static_cast<uint8_t*>(__builtin_dwarf_cfa());
  const auto depth = static_cast<size_t>(caller - deepest);
  uint8_t* const block = static_cast<uint8_t*>(__builtin_alloca(depth));
  fill_with({deepest, static_cast<size_t>(block + depth - deepest)}, key);
}

// Work whose stack reaches the deepest word that the wipe covers, and all above it.
template <size_t Depth>
[[gnu::noinline]] void reach_the_depth(const InvertedKey& key) {
  uint8_t* const deepest = stack_pointer() - WIPER_FRAME_SIZE - Depth;
  without_residue<Depth>([&] { leave_key_down_to(deepest, key); });
}

[[gnu::noinline]] void leave_and_wipe(size_t depth, const InvertedKey& key) {
  leave_key_down_to(stack_pointer() - depth, key);
  wipe_dead_stack(depth);
  asm volatile("");  // a call in the last place could become a jump, from the frame of this one's caller
}

class KeyResidue : public CoreTest {
 protected:
  // Also of a secret that the work draws from the generator and tells the test.
  void expect_none(const char* name, const std::function<void()>& work, const InvertedKey* drawn = nullptr) {
    run_and_keep_stack(work);
    // The key in use differs from the key as set after meshing and diversification.
    std::vector<ByteVector> keys;
    for (const MaskedSecret* secret : {context->key_as_set.get(), context->key_in_use.get(), other.get()}) {
      keys.push_back(inverted(*secret));
    }
    if (drawn) keys.push_back(to_vector(*drawn));
    for (const ByteVector& key : keys) expect_left_nowhere(name, key);
    if (drawn) {
      EXPECT_FALSE(holds_part_of(made_again(*generator), *drawn)) << name << ": in the generator";
    }
  }

  OwnedBuffer sbox = sbox_create(SBOX_CIPHER_1);
  OwnedCipherContext context = cctx_create_random(*generator);
  OwnedSecret other = masked_create_random(*generator, GOST_KEY_SIZE);
};

TEST_F(KeyResidue, TheSearchFindsAKeyThatWasLeftBehind) {
  const InvertedKey key = array_of<InvertedKey>(inverted(*other));
  run_and_keep_stack([&] {
    std::array<uint8_t, GOST_KEY_SIZE> clear;
    masked_reveal(*other, clear);
  });
  EXPECT_TRUE(holds_part_of(dead_stack, key));
  run_and_keep_stack([&] { leave_key_down_to(stack_pointer() - WIPER_FRAME_SIZE, key); });
  EXPECT_TRUE(holds_part_of(dead_stack, key, 4, 4));

  {
    const SecretBlock clear(GOST_KEY_SIZE);
    masked_reveal(*other, clear.bytes());
    EXPECT_TRUE(heaps_hold_part_of(key));
  }
  EXPECT_FALSE(heaps_hold_part_of(key));
}

TEST_F(KeyResidue, TheWipeReachesTheDeepestWordThatItCovers) {
  const std::vector<std::pair<const char*, std::function<void(const InvertedKey&)>>> works = {
      {"a cipher's depth", reach_the_depth<CIPHER_STACK_DEPTH>},
      {"a number's depth", reach_the_depth<BIGNUM_STACK_DEPTH>},
      {"a wipe of its own", [](const InvertedKey& key) { leave_and_wipe(WIPER_FRAME_SIZE + 4096, key); }},
  };
  const InvertedKey key = array_of<InvertedKey>(inverted(*other));
  for (const auto& [name, work] : works) {
    run_and_keep_stack([&] { work(key); });
    EXPECT_FALSE(holds_part_of(dead_stack, key, 4, 4)) << name;
  }
}

TEST_F(KeyResidue, CipherAndMacWorkLeaveNone) {
  ByteVector data = pattern(1003);
  CipherMac mac;
  expect_none("ECB encryption", [&] { cctx_ecb_encrypt(MutableBytes(data).first(1000), *context, *sbox); });
  expect_none("ECB decryption", [&] { cctx_ecb_decrypt(MutableBytes(data).first(1000), *context, *sbox); });
  expect_none("counter mode", [&] { cctx_gamma(data, *context, *sbox); });
  expect_none("CFB encryption", [&] { cctx_cfb_encrypt(data, *context, *sbox); });
  expect_none("CFB decryption", [&] { cctx_cfb_decrypt(data, *context, *sbox); });
  expect_none("MAC", [&] { cctx_mac_update(data, *context, *sbox); });
  expect_none("the MAC's end", [&] { cctx_mac_final(mac, *context, *sbox); });
  expect_none("meshing", [&] { cctx_mesh_key(*context, *sbox, CIPHER_MODE_MAC); });
  expect_none("reset", [&] { cctx_reset(generator.get(), *context); });
  expect_none("duplication", [&] { cctx_duplicate(generator.get(), *context); });
}

TEST_F(KeyResidue, WrappingLeavesNone) {
  std::array<uint8_t, GOST_KEY_SIZE + GOST_MAC_SIZE> wrapped;
  expect_none("diversification", [&] { cctx_diversify_kek(*context, *sbox, context->iv); });
  expect_none("wrapping", [&] { EXPECT_TRUE(masked_wrap(*other, wrapped, *context, *sbox)); });
  expect_none("unwrapping", [&] { EXPECT_TRUE(masked_unwrap(generator.get(), wrapped, *context, *sbox)); });
}

TEST_F(KeyResidue, HashingAKeyAndMaskingOneLeaveNone) {
  const auto with_clear_key = [&](const std::function<void(Bytes)>& work) {
    return [&, work] {
      const SecretBlock clear(GOST_KEY_SIZE);
      masked_reveal(*other, clear.bytes());
      work(clear.bytes());
    };
  };
  HashValue digest;
  expect_none("hashing", with_clear_key([&](Bytes key) { hctx_digest(digest, key, sbox_table(*sbox)); }));
  expect_none("masking", with_clear_key([&](Bytes key) { masked_create(generator.get(), key); }));
}

// The hash step spreads a key over its state in forms that no search for the key's own words finds. Hashing
// one key or another leaves the same dead stack, in the 2 KiB that hashing takes. Below them the wipe's
// own callee saves registers of the test's.
TEST_F(KeyResidue, HashingLeavesNothingThatDependsOnTheKey) {
  constexpr size_t HASHING_STACK_SIZE = 2048;
  constexpr size_t CALL_FRAME_SIZE = 64;
  std::vector<ByteVector> stacks;
  // In one place, so that the only difference is the key.
  const SecretBlock key(GOST_KEY_SIZE);
  HashValue digest;
  for (int run = 0; run < 2; ++run) {
    copy_bytes(key.bytes(), arbitrary_bytes(GOST_KEY_SIZE));
    const uint8_t* caller = nullptr;
    run_and_keep_stack([&] {
      caller = stack_pointer();
      hctx_digest(digest, key.bytes(), sbox_table(*sbox));
    });
    // The top holds the frame of the call, where it saves the test's registers.
    stacks.push_back(
        to_vector(kept_below(caller, HASHING_STACK_SIZE).first(HASHING_STACK_SIZE - CALL_FRAME_SIZE)));
  }
  EXPECT_EQ(stacks[0], stacks[1]);
}

// Whoever learns k learns the private key. It is drawn as the kernel draws it.
TEST_F(KeyResidue, SigningAndAgreementLeaveNeitherThePrivateKeyNorK) {
  const PublishedDomain set(OID_DEFAULT_KEY_SET);
  for (const GostDomain& domain : {set.with_table(), set.without_table()}) {
    GostSignature signature;
    ByteVector shared(domain.p.size());
    InvertedKey drawn;
    const auto sign = [&] {
      Wiped<std::array<uint8_t, GOST_KEY_SIZE>> k;
      do {
        ASSERT_TRUE(random_get_bytes(*generator, k));
      } while (!bignum_gost94_k_valid(k, domain));
      drawn = inverted<GOST_KEY_SIZE>(k);
      EXPECT_TRUE(bignum_gost94_sign(*generator, signature, {}, k, *other, domain));
    };
    expect_none("signing", sign, &drawn);
    expect_none("the public value", [&] { EXPECT_TRUE(masked_public_value(*other, domain)); });
    expect_none("the private key's test", [&] { EXPECT_TRUE(bignum_gost94_private_valid(*other, domain)); });
    expect_none("agreement", [&] { EXPECT_TRUE(bignum_modexp_masked(shared, domain.a, *other, domain.p)); });
  }
}

// Side by side, the two shares of a key are the key.
TEST_F(KeyResidue, TheSharesOfANewRandomKeyAreLeftNowhereSideBySide) {
  const OwnedSecret key = masked_create_random(*generator, GOST_KEY_SIZE);
  const auto shares = without_residue<4096>([&] {
    std::array<uint8_t, 2 * GOST_KEY_SIZE> both;
    copy_bytes(both, key->value->bytes());
    copy_bytes(MutableBytes(both).last(GOST_KEY_SIZE), key->mask_bytes());
    return inverted<2 * GOST_KEY_SIZE>(both);
  });
  // Where the value share ends and the mask share begins.
  const Bytes seam = Bytes(shares).subspan(GOST_KEY_SIZE - 8, 16);
  EXPECT_FALSE(heaps_hold_part_of(seam, seam.size()));
  EXPECT_FALSE(holds_part_of(made_again(*generator), seam, seam.size()));
}

// A re-key starts the working register again from the seed register. The block before it is the last that
// the working register makes, and the register must not stay behind to make it again.
TEST_F(KeyResidue, TheGeneratorKeepsNothingOfWhatItGaveAcrossARekey) {
  constexpr uint32_t BLOCKS_PER_REKEY = 101;
  const auto draw_to_block = [&](uint32_t counter) {
    ByteVector rest;
    while (generator->block_counter != counter) {
      rest.resize(RANDOM_BLOCK_SIZE - generator->read_position);
      ASSERT_TRUE(random_get_bytes(*generator, rest));
    }
  };
  InvertedKey drawn;
  const auto draw = [&] {
    Wiped<std::array<uint8_t, GOST_KEY_SIZE>> key;
    ASSERT_TRUE(random_get_bytes(*generator, key));
    drawn = inverted<GOST_KEY_SIZE>(key);
  };
  draw_to_block(BLOCKS_PER_REKEY);
  expect_none("the last block before a re-key", draw, &drawn);
  draw_to_block(1);
  expect_none("the first block after it", draw, &drawn);
}

// A context's generator, seeded from outside input and then again under a key, as a container's is. The key
// of the seeding, the cipher key that it leaves the generator and the outside input are each the caller's
// alone. The old cipher key is wiped once a new seeding has replaced it.
TEST_F(KeyResidue, SeedingAndAKeyedReseedLeaveNone) {
  RandomRoot root;
  rwlock_init(root.lock);
  root.generator = random_create(nullptr, *default_sbox);
  ASSERT_TRUE(random_seed(*root.generator, {}));
  const ByteVector name(64, 'n');
  const OwnedBuffer start_vector = secbuf_borrow(HASH_ZERO_START_VECTOR, HEAP_GENERAL);
  const RandomOwner owner = {name, start_vector.get(), &root};
  const OwnedGenerator owned = random_create(&owner, *default_sbox);
  const auto fresh = array_of<RandomFreshInput>(arbitrary_bytes(RANDOM_FRESH_SIZE));
  const auto fresh_inverted = inverted<RANDOM_FRESH_SIZE>(fresh);

  run_and_keep_stack([&] { ASSERT_TRUE(random_seed(*owned, {.fresh = &fresh})); });
  EXPECT_FALSE(holds_part_of(dead_stack, fresh_inverted)) << "the outside input";

  // The replaced key's shares, which side by side are the key.
  ByteVector old_shares;
  for (int seeding = 0; seeding < 2; ++seeding) {
    OwnedSecret key = masked_create_random(*generator, GOST_KEY_SIZE);
    const ByteVector key_inverted = inverted(*key);
    run_and_keep_stack([&] {
      ASSERT_TRUE(random_seed(*owned, {.key = std::move(key), .key_sbox = sbox.get(), .fresh = &fresh}));
    });
    ASSERT_TRUE(owned->cipher_key);
    const ByteVector cipher_key = inverted(*owned->cipher_key->key_as_set);
    const std::array<Bytes, 2> registers = {owned->seed_register->bytes(), owned->working_register->bytes()};
    expect_left_nowhere("the seeding's key", key_inverted, registers);
    expect_left_nowhere("the generator's cipher key", cipher_key, registers);
    EXPECT_FALSE(holds_part_of(dead_stack, fresh_inverted)) << "the outside input under a key";
    if (!old_shares.empty()) {
      EXPECT_FALSE(heaps_hold_part_of(Bytes(old_shares).first(GOST_KEY_SIZE))) << "the old key's value share";
      EXPECT_FALSE(heaps_hold_part_of(Bytes(old_shares).last(GOST_KEY_SIZE))) << "the old key's mask share";
    }
    const MaskedSecret& set = *owned->cipher_key->key_as_set;
    old_shares = to_vector(inverted<GOST_KEY_SIZE>(set.value->bytes())) +
                 to_vector(inverted<GOST_KEY_SIZE>(set.mask_bytes()));
  }
  rwlock_delete(root.lock);
}

}  // namespace
