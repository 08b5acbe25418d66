// GOST 28147-89: boxes, modes, the MAC, meshing and wrapping.
#include "core/cipher_mac.h"
#include "core/cipher_modes.h"
#include "core/key_meshing.h"
#include "core/key_wrap.h"
#include "tests/core/fixture.h"
#include "tests/support/reference.h"

namespace {

constexpr CipherMode MODES[] = {CIPHER_MODE_GAMMA, CIPHER_MODE_CFB_ENCRYPT, CIPHER_MODE_CFB_DECRYPT,
                                CIPHER_MODE_MAC};

class Cipher : public CoreTest {
 protected:
  void use(const DataSection& known, const char* key_field = "key") {
    sbox = published_sbox(known.text("set"));
    context = cctx_create(generator.get(), masked(known.bytes(key_field)));
    if (known.has("iv")) iv = array_of<CipherBlock>(known.bytes("iv"));
  }

  void start(CipherMode mode) {
    ASSERT_TRUE(cctx_reset(generator.get(), *context));
    if (mode == CIPHER_MODE_MAC) return;
    context->feedback = context->counter = iv;
    cctx_ecb_encrypt(context->counter, *context, *sbox);
  }

  // The output of a mode, or the MAC, for a message in pieces whose sizes go round the list.
  ByteVector run(CipherMode mode, ByteVector data, bool meshing,
                 const std::vector<size_t>& sizes = {SIZE_MAX}) {
    start(mode);
    MutableBytes rest = data;
    for (size_t i = 0; !rest.empty(); ++i) {
      const MutableBytes piece = rest.first(std::min(rest.size(), sizes[i % sizes.size()]));
      rest = rest.subspan(piece.size());
      if (meshing) {
        EXPECT_TRUE(cctx_process(piece, *context, *sbox, mode));
        continue;
      }
      switch (mode) {
        case CIPHER_MODE_GAMMA: cctx_gamma(piece, *context, *sbox); break;
        case CIPHER_MODE_CFB_ENCRYPT: cctx_cfb_encrypt(piece, *context, *sbox); break;
        case CIPHER_MODE_CFB_DECRYPT: cctx_cfb_decrypt(piece, *context, *sbox); break;
        case CIPHER_MODE_MAC: cctx_mac_update(piece, *context, *sbox); break;
      }
    }
    if (mode != CIPHER_MODE_MAC) return data;
    CipherMac mac = {};
    cctx_mac_final(mac, *context, *sbox);
    return to_vector(mac);
  }

  OwnedBuffer sbox = sbox_create(SBOX_CIPHER_1);
  OwnedCipherContext context = cctx_create(generator.get(), masked(arbitrary_bytes(GOST_KEY_SIZE)));
  CipherBlock iv = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST(Sboxes, ThePublishedOnesAreAsPublishedAndPackAgain) {
  const std::pair<const char*, const PackedSbox&> boxes[] = {
      {"30.0", SBOX_HASH_TEST}, {"30.1", SBOX_HASH_1},   {"31.0", SBOX_CIPHER_TEST}, {"31.1", SBOX_CIPHER_1},
      {"31.2", SBOX_CIPHER_2},  {"31.3", SBOX_CIPHER_3}, {"31.4", SBOX_CIPHER_4}};
  for (const auto& [set, box] : boxes) {
    EXPECT_EQ(to_hex(box), published_parameter_set(std::string("1.2.643.2.2.") + set).text("sbox"));
    ExpandedSbox table;
    PackedSbox packed;
    sbox_expand(box, table);
    sbox_pack(table, packed);
    EXPECT_EQ(packed, box);
  }
}

TEST(Sboxes, OurOwnArePermutationsWithTheLeastBiasThatFourBitsAllow) {
  for (const PackedSbox& box : {SBOX_DEFAULT, SBOX_HASH_2, SBOX_HASH_3, SBOX_HASH_4}) {
    for (unsigned k = 0; k < 8; ++k) {
      const auto substitute = [&](unsigned x) -> unsigned {
        return box[4 * x + k / 2] >> (k % 2 ? 0 : 4) & 15;
      };
      for (unsigned in = 1; in < 16; ++in) {
        for (unsigned out = 0; out < 16; ++out) {
          int differentials = 0;
          int relations = 0;
          for (unsigned x = 0; x < 16; ++x) {
            differentials += (substitute(x) ^ substitute(x ^ in)) == out;
            relations += std::popcount((x & in) ^ (substitute(x) & out)) % 2;
          }
          EXPECT_LE(differentials, out == 0 ? 0 : 4);
          EXPECT_LE(std::abs(relations - 8), 4);
        }
      }
    }
  }
}

TEST_F(Cipher, EveryModeGivesTheKnownAnswers) {
  for (const DataSection& known : known_answers("cipher")) {
    use(known);
    ByteVector blocks = pattern(16);
    ASSERT_TRUE(cctx_ecb_encrypt(blocks, *context, *sbox));
    EXPECT_EQ(blocks, known.bytes("ecb_of_first_16"));
    EXPECT_EQ(run(CIPHER_MODE_GAMMA, known.message(), false), known.bytes("counter"));
    EXPECT_EQ(run(CIPHER_MODE_CFB_ENCRYPT, known.message(), false), known.bytes("cfb"));
    EXPECT_EQ(run(CIPHER_MODE_CFB_DECRYPT, known.bytes("cfb"), false), known.message());
    EXPECT_EQ(run(CIPHER_MODE_MAC, known.message(), false), known.bytes("mac"));

    // The reference that the kernel's tests use, held against the same answers.
    const ByteVector packed = published_parameter_set(known.text("set")).bytes("sbox");
    EXPECT_EQ(reference_ecb(known.bytes("key"), packed, pattern(16), false), known.bytes("ecb_of_first_16"));
    EXPECT_EQ(reference_ecb(known.bytes("key"), packed, known.bytes("ecb_of_first_16"), true), pattern(16));
    EXPECT_EQ(reference_mac(known.bytes("key"), packed, known.message()), known.bytes("mac"));

    ByteVector message = known.message();
    ASSERT_TRUE(cctx_cfb_oneshot(generator.get(), message, known.bytes("key"), iv, *sbox));
    EXPECT_EQ(message, known.bytes("cfb"));
  }
}

TEST_F(Cipher, LongMessagesGiveTheKnownAnswersWithAndWithoutMeshing) {
  for (const DataSection& known : known_answers("long")) {
    use(known);
    const bool meshing = known.text("meshing") == "1";
    const ByteVector counter = run(CIPHER_MODE_GAMMA, known.message(), meshing);
    const ByteVector cfb = run(CIPHER_MODE_CFB_ENCRYPT, known.message(), meshing);
    EXPECT_EQ(to_hex(Bytes(counter).last(16)), known.text("counter_tail"));
    EXPECT_EQ(to_hex(Bytes(cfb).last(16)), known.text("cfb_tail"));
    EXPECT_EQ(run(CIPHER_MODE_CFB_DECRYPT, cfb, meshing), known.message());
    EXPECT_EQ(run(CIPHER_MODE_MAC, known.message(), meshing), known.bytes("mac"));
  }
}

TEST_F(Cipher, ShortMessagesHaveTheirOwnMacRuleAndAnEmptyOneHasNoMac) {
  for (const DataSection& known : known_answers("short_mac")) {
    use(known);
    EXPECT_EQ(run(CIPHER_MODE_MAC, known.message(), false), known.bytes("mac"));
    const ByteVector packed = published_parameter_set(known.text("set")).bytes("sbox");
    EXPECT_EQ(reference_mac(known.bytes("key"), packed, known.message()), known.bytes("mac"));
  }
  EXPECT_EQ(to_hex(run(CIPHER_MODE_MAC, {}, false)), "00000000");
}

TEST_F(Cipher, AMessageOfExactly4GiBHasAMac) {
  const ByteVector last_blocks = arbitrary_bytes(3 * GOST_BLOCK_SIZE);
  const ByteVector expected = run(CIPHER_MODE_MAC, last_blocks, false);

  start(CIPHER_MODE_MAC);
  context->byte_count -=
      static_cast<uint32_t>(last_blocks.size());  // as if the rest had left the register zero
  cctx_mac_update(last_blocks, *context, *sbox);
  CipherMac mac = {};
  cctx_mac_final(mac, *context, *sbox);
  EXPECT_EQ(to_vector(mac), expected);
}

TEST_F(Cipher, AnySplitGivesTheResultOfOneCall) {
  const ByteVector message = arbitrary_bytes(3205);
  std::vector<std::vector<size_t>> splits = {{1}, {1, 7, 8, 13, 0}, {1023, 1}, {1024}, {1025}, {3, 2045}};
  while (splits.size() < 30) splits.push_back({dice() % 9, dice() % 70 + 1, dice() % 1500});
  for (const CipherMode mode : MODES) {
    for (const bool meshing : {false, true}) {
      const ByteVector whole = run(mode, message, meshing);
      for (const auto& sizes : splits) {
        EXPECT_EQ(run(mode, message, meshing, sizes), whole) << mode << testing::PrintToString(sizes);
      }
    }
  }
}

TEST_F(Cipher, TheKeyMeshesAsSoonAsTheIntervalIsFull) {
  const ByteVector key = revealed(*context->key_in_use);
  run(CIPHER_MODE_GAMMA, pattern(1023), true);
  EXPECT_EQ(revealed(*context->key_in_use), key);
  cctx_process_mac(pattern(1), *context, *sbox);
  EXPECT_EQ(revealed(*context->key_in_use), reference_meshed_key(key, SBOX_CIPHER_1));
  EXPECT_EQ(revealed(*context->key_as_set), key);
}

TEST_F(Cipher, TheCounterCarriesEndAroundAndUsedKeystreamIsErased) {
  context->counter = array_of<CipherBlock>(from_hex("ffffffff fcfefefe"));
  ByteVector data(3);
  cctx_gamma(data, *context, *sbox);
  EXPECT_EQ(to_hex(context->counter), "0001010101000000");
  EXPECT_EQ(to_hex(Bytes(context->feedback).first(3)), "000000");
}

TEST_F(Cipher, EcbTakesAnyNumberOfWholeBlocksAndNothingElse) {
  for (size_t size = 0; size <= 80; size += GOST_BLOCK_SIZE) {
    const GuardedBytes data(pattern(size));
    ByteVector singly = pattern(size);
    for (size_t at = 0; at < size; at += 8) {
      cctx_ecb_encrypt(MutableBytes(singly).subspan(at, 8), *context, *sbox);
    }
    ASSERT_TRUE(cctx_ecb_encrypt(data.bytes(), *context, *sbox));
    EXPECT_EQ(to_vector(data.bytes()), singly);
    ASSERT_TRUE(cctx_ecb_decrypt(data.bytes(), *context, *sbox));
    EXPECT_EQ(to_vector(data.bytes()), pattern(size));
  }
  ByteVector odd = pattern(12);
  EXPECT_FAILS_WITH(cctx_ecb_encrypt(odd, *context, *sbox), NTE_BAD_LEN);
  EXPECT_FAILS_WITH(cctx_ecb_decrypt_masked(odd, {}, *context, *sbox), NTE_BAD_LEN);
  EXPECT_EQ(odd, pattern(12));
}

TEST_F(Cipher, MaskedDataGivesWhatItsClearFormGives) {
  for (const size_t size : {32, 40, 48, 56, 72}) {
    ByteVector ciphertext = pattern(size);
    cctx_ecb_encrypt(ciphertext, *context, *sbox);
    const OwnedSecret secret = masked(pattern(size));
    ASSERT_TRUE(cctx_ecb_encrypt_masked(secret->value->bytes(), secret->mask_bytes(), *context, *sbox));
    EXPECT_EQ(to_vector(secret->value->bytes()), ciphertext);
    ASSERT_TRUE(cctx_ecb_decrypt_masked(secret->value->bytes(), secret->mask_bytes(), *context, *sbox));
    EXPECT_EQ(revealed(*secret), pattern(size));
  }

  const OwnedSecret secret = masked(pattern(32));
  for (const size_t size : {12, 16, 28, 32}) {
    const ByteVector expected = run(CIPHER_MODE_MAC, pattern(size), false);
    start(CIPHER_MODE_MAC);
    CipherMac mac;
    const GuardedBytes value(secret->value->bytes().first(size));
    ASSERT_TRUE(cctx_mac_masked(mac, value.bytes(), secret->mask_bytes().first(size), *context, *sbox));
    EXPECT_EQ(to_vector(mac), expected) << size;
  }
}

TEST_F(Cipher, DamageToAKeyShareOrTheBoxIsRefusedWhenAskedFor) {
  ByteVector data(8);
  CipherMac mac;
  for (SecureBuffer* buffer :
       {context->key_as_set->value.get(), context->key_as_set->mask.get(), sbox.get()}) {
    EXPECT_TRUE(cctx_ecb_encrypt_masked(data, {}, *context, *sbox, KeyCheck::VERIFY));
    error_detail_set(DETAIL_NONE);
    buffer->checksum ^= 1;
    EXPECT_FAILS_WITH(cctx_ecb_encrypt_masked(data, {}, *context, *sbox, KeyCheck::VERIFY), NTE_FAIL);
    EXPECT_FAILS_WITH(cctx_ecb_decrypt_masked(data, {}, *context, *sbox, KeyCheck::VERIFY), NTE_FAIL);
    EXPECT_FAILS_WITH(cctx_mac_masked(mac, data, {}, *context, *sbox, KeyCheck::VERIFY), NTE_FAIL);
    EXPECT_EQ(error_detail_get(), DETAIL_KEY_CHECK);
    buffer->checksum ^= 1;
  }
}

TEST_F(Cipher, ADuplicateHasTheKeysButNotThePlaceInTheStream) {
  run(CIPHER_MODE_CFB_ENCRYPT, pattern(1030), true);
  const OwnedCipherContext copy = cctx_duplicate(generator.get(), *context);
  EXPECT_EQ(revealed(*copy->key_in_use), revealed(*context->key_in_use));
  EXPECT_EQ(revealed(*copy->key_as_set), revealed(*context->key_as_set));
  EXPECT_EQ(copy->iv, CipherBlock{});
  EXPECT_EQ(copy->feedback, CipherBlock{});
  EXPECT_EQ(copy->byte_count, 0);
  ASSERT_TRUE(cctx_reset(generator.get(), *copy));
  EXPECT_NE(copy->iv, CipherBlock{});
}

TEST_F(Cipher, WrappingGivesTheKnownAnswerAndNoChangedBitUnwraps) {
  for (const DataSection& known : known_answers("wrap")) {
    use(known, "kek");
    context->iv = array_of<CipherBlock>(known.bytes("ukm"));
    cctx_diversify_kek(*context, *sbox, context->iv);
    EXPECT_EQ(revealed(*context->key_in_use), known.bytes("diversified_kek"));

    ByteVector wrapped(GOST_KEY_SIZE + GOST_MAC_SIZE);
    ASSERT_TRUE(masked_wrap(*masked(known.bytes("key")), wrapped, *context, *sbox));
    EXPECT_EQ(wrapped, known.bytes("encrypted_key_and_mac"));
    const OwnedSecret key = masked_unwrap(generator.get(), wrapped, *context, *sbox);
    EXPECT_EQ(revealed(*key), known.bytes("key"));
    EXPECT_TRUE(masked_verify(*key));

    const size_t use = cspmem_use();
    for (size_t bit = 0; bit < 8 * wrapped.size(); ++bit) {
      ByteVector changed = wrapped;
      changed[bit / 8] ^= 1 << bit % 8;
      EXPECT_FAILS_WITH(masked_unwrap(generator.get(), changed, *context, *sbox), NTE_BAD_DATA);
      EXPECT_FAILS_WITH(masked_unwrap(nullptr, Bytes(wrapped).first(bit / 8), *context, *sbox), NTE_BAD_DATA);
    }
    EXPECT_EQ(cspmem_use(), use);
  }
}

TEST_F(Cipher, PlainBuffersAndPublicValuesWrapLikeSecrets) {
  ByteVector encrypted(36);
  ByteVector authenticated(36);
  ASSERT_TRUE(masked_wrap(*masked(pattern(32)), encrypted, *context, *sbox));
  ASSERT_TRUE(masked_wrap(*masked_create_public(pattern(32)), authenticated, *context, *sbox, WRAP_MAC_ONLY));
  EXPECT_EQ(authenticated, pattern(32) + Bytes(encrypted).last(4));

  const std::pair<WrapMode, ByteVector> cases[] = {
      {WRAP_ENCRYPT, encrypted}, {WRAP_MAC_ONLY, authenticated}, {WRAP_COPY, pattern(32)}};
  for (const auto& [mode, expected] : cases) {
    ByteVector wrapped(expected.size());
    ASSERT_TRUE(secbuf_wrap(*secbuf_copy(pattern(32), HEAP_SECRET), wrapped, *context, *sbox, mode));
    EXPECT_EQ(wrapped, expected);
    EXPECT_EQ(to_vector(secbuf_unwrap(wrapped, *context, *sbox, mode)->bytes()), pattern(32));
  }
}

}  // namespace
