// Digests and MACs, and the keys that are derived from them.
#include "tests/kernel/keys.h"
#include "tests/support/reference.h"

namespace {

class Hashes : public testing::Test {
 protected:
  HRESULT hash_error(const Hash& hash) const {
    return error_of(CPHashData(context, hash, SOME_IV.data(), 1, 0));
  }

  Hash mac_for(const DataSection& answer) const {
    const Key key = plant_key(context, answer.bytes("key"));
    key.set_word(KP_KEY_MESHING, answer.has("meshing") && answer.text("meshing") == "1");
    Hash mac = create_hash(context, ALGID_GOST_MAC, key);
    EXPECT_EQ(mac.set(HP_PARAM_SET, answer.text("set").c_str()), S_OK);
    return mac;
  }

  const Context context;
};

TEST_F(Hashes, DigestsAreRightForNoDataAndWhenTheyGoOnAfterTheirValueWasRead) {
  const struct {
    ALG_ID algorithm;
    const char *of_nothing, *of_abc;
  } cases[] = {
      {CALG_MD2, "8350e5a3e24c153df2275c9f80692773", "da853b0d3f88d99b30283a69e6ded6bb"},
      {CALG_MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
      {CALG_SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const auto& c : cases) {
    const Hash hash = create_hash(context, c.algorithm);
    EXPECT_EQ(to_hex(hash.get(HP_RUNNING_VALUE)), c.of_nothing);
    const Hash copy = duplicate(hash_more(hash, text_bytes("a")));
    const ByteVector of_a = hash.get(HP_HASHVAL);
    EXPECT_EQ(hash_error(hash), NTE_BAD_HASH_STATE);
    EXPECT_EQ(duplicate(hash).get(HP_HASHVAL), of_a);

    EXPECT_EQ(hash.set(HP_REOPEN), S_OK);
    EXPECT_EQ(to_hex(hash_more(hash, text_bytes("bc")).get(HP_HASHVAL)), c.of_abc);
    EXPECT_EQ(to_hex(hash_more(copy, text_bytes("bc")).get(HP_HASHVAL)), c.of_abc);

    DWORD length = 0;
    for (const DWORD parameter : {HP_OWN_PARAM_SET, HP_START_VECTOR}) {
      EXPECT_EQ(error_of(CPGetHashParam(context, hash, parameter, nullptr, &length, 0)), NTE_BAD_TYPE);
    }
  }
}

TEST_F(Hashes, TheGostHashGivesItsKnownAnswersAndSoDoesACopyMadeMidway) {
  for (const DataSection& answer : known_answers("hash")) {
    const ByteVector message = answer.message();
    if (message.size() > 1000) continue;
    const Hash hash = create_hash(context);
    ASSERT_EQ(hash.set(HP_HASH_PARAM_SET, answer.text("set").c_str()), S_OK);
    hash_more(hash, Bytes(message).first(message.size() / 3)).get(HP_RUNNING_VALUE);
    const Hash copy = duplicate(hash);
    for (const Hash* each : {&hash, &copy}) {
      EXPECT_EQ(hash_more(*each, Bytes(message).subspan(message.size() / 3)).get(HP_HASHVAL),
                answer.bytes("digest"));
    }
  }
}

// A value may be set again, until data comes; a set only while the hash is fresh.
TEST_F(Hashes, AValueIsTakenUntilDataComesAndASetOnlyByAFreshHash) {
  const Hash hash = create_hash(context);
  EXPECT_EQ(hash.set(HP_OWN_PARAM_SET, OID_DEFAULT_CIPHER_SET), NTE_BAD_TYPE);
  EXPECT_EQ(hash.set(HP_HASHVAL, nullptr), NTE_FAIL);
  EXPECT_EQ(hash.set_word(HP_HASHSIZE, 4), NTE_BAD_TYPE);
  EXPECT_EQ(hash.set(HP_HASHVAL, SOME_KEY.data()), S_OK);
  EXPECT_EQ(hash.get(HP_HASHVAL), SOME_KEY);
  EXPECT_EQ(hash_error(hash), NTE_BAD_HASH_STATE);
  const ByteVector other_value = pattern(2 * SOME_KEY.size());
  EXPECT_EQ(hash.set(HP_HASHVAL, other_value.data() + 1), S_OK);
  EXPECT_EQ(hash.get(HP_HASHVAL), slice(other_value, 1, SOME_KEY.size()));

  const Hash read_empty = create_hash(context);
  read_empty.get(HP_HASHVAL);
  EXPECT_EQ(read_empty.set(HP_HASHVAL, SOME_KEY.data()), S_OK);
  EXPECT_EQ(read_empty.get(HP_HASHVAL), SOME_KEY);

  const Hash started = create_hash(context);
  hash_more(started, {});
  EXPECT_EQ(started.set(HP_HASHVAL, SOME_KEY.data()), NTE_BAD_HASH);
  for (const Hash* used : {&hash, &started}) {
    EXPECT_EQ(used->set(HP_OWN_PARAM_SET, OID_DEFAULT_HASH_SET), NTE_BAD_HASH);
  }
}

TEST_F(Hashes, AValueThatDidNotFitLeavesTheHashOpen) {
  const Hash hash = create_hash(context);
  BYTE value[31];
  DWORD length = sizeof value;
  EXPECT_EQ(error_of(CPGetHashParam(context, hash, HP_HASHVAL, value, &length, 0)), ERROR_MORE_DATA);
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(hash_error(hash), S_OK);
}

TEST_F(Hashes, MacsGiveTheirKnownAnswersAndStartAfreshWhenCopiedOrReopened) {
  for (const char* kind : {"cipher", "long", "short_mac"}) {
    for (const DataSection& answer : known_answers(kind)) {
      const Hash mac = mac_for(answer);
      const Hash copy = duplicate(hash_more(mac, answer.message()));
      EXPECT_EQ(mac.get(HP_RUNNING_VALUE), answer.bytes("mac")) << kind;
      EXPECT_EQ(hash_error(mac), NTE_BAD_HASH_STATE);
      mac.set(HP_REOPEN);
      EXPECT_EQ(hash_more(mac, answer.message()).get(HP_HASHVAL), answer.bytes("mac")) << kind;
      EXPECT_EQ(hash_more(copy, answer.message()).get(HP_HASHVAL), answer.bytes("mac")) << kind;
    }
  }
}

TEST_F(Hashes, AMacIsOneToFourBytesLong) {
  const DataSection answer = known_answers("short_mac").front();
  const Hash mac = mac_for(answer);
  EXPECT_EQ(mac.set_word(HP_HASHSIZE, 2), S_OK);
  for (const DWORD size : {0, 5, 255}) EXPECT_EQ(mac.set_word(HP_HASHSIZE, size), NTE_FAIL);
  EXPECT_EQ(hash_more(mac, answer.message()).get(HP_HASHVAL), slice(answer.bytes("mac"), 0, 2));
}

TEST_F(Hashes, AKeyedAlgorithmNeedsItsKindOfKey) {
  const Key cipher = generate_key(context, ALGID_GOST_CIPHER);
  const Key counter = generate_key(context, ALGID_GOST_CIPHER);
  counter.set_word(KP_MODE, KEY_MODE_COUNTER);
  const Key premaster = generate_key(context, CALG_TLS1_MASTER);
  const struct {
    ALG_ID algorithm;
    HCRYPTKEY key;
    HRESULT code;
  } cases[] = {{ALGID_GOST_MAC, 0, NTE_BAD_KEY},
               {ALGID_GOST_MAC, counter, NTE_BAD_KEY},
               {ALGID_GOST_MAC, premaster, NTE_BAD_KEY},
               {CALG_TLS1PRF, 0, NTE_BAD_KEY},
               {CALG_TLS1PRF, cipher, NTE_BAD_KEY},
               {ALGID_KEY_BLOCK_144, 0, NTE_BAD_ALGID},
               {ALGID_KEY_BLOCK_208, premaster, NTE_BAD_ALGID},  // it has no randoms
               {ALGID_GOST_CIPHER, 0, NTE_BAD_ALGID},
               {CALG_SHA_256, 0, NTE_NO_MEMORY}};
  for (const auto& c : cases) {
    EXPECT_EQ(create_hash_error(context, c.algorithm, c.key), c.code) << c.algorithm;
  }
}

TEST_F(Hashes, ASessionKeyIsHashedWithThePadsThatTheFlagsName) {
  const Key key = plant_key(context, SOME_KEY);
  const std::pair<DWORD, uint8_t> pads[] = {
      {CRYPT_LITTLE_ENDIAN, 0}, {0x10000, 0x36}, {0x20000, 0x5C}, {0x30000, 0x6A}};
  for (const auto& [flags, pad] : pads) {
    ByteVector padded = SOME_KEY;
    for (uint8_t& byte : padded) byte ^= pad;
    const Hash hash = create_hash(context);
    ASSERT_TRUE(CPHashSessionKey(context, hash, key, flags));
    EXPECT_EQ(hash.get(HP_HASHVAL), digest_of(context, padded));
  }
  const Hash hash = create_hash(context);
  EXPECT_EQ(error_of(CPHashSessionKey(context, hash, key, 2)), NTE_BAD_FLAGS);
  hash.get(HP_HASHVAL);
  EXPECT_EQ(error_of(CPHashSessionKey(context, hash, key, 0)), NTE_BAD_HASH_STATE);
  EXPECT_EQ(error_of(CPHashSessionKey(context, hash, generate_key(context, ALGID_EPHEMERAL_EXCHANGE), 0)),
            NTE_BAD_KEY);
}

// Mid-message the key has meshed, and what is hashed is the key in use. A final call undoes the meshing.
TEST_F(Hashes, ASessionKeyIsHashedAsItIsInUse) {
  const Key key = plant_key(context, SOME_KEY);
  ASSERT_EQ(key.set_word(KP_KEY_MESHING, 1), S_OK);
  const ByteVector sbox = published_parameter_set(key.text(KP_CIPHER_PARAM_SET)).bytes("sbox");
  encrypt(key, pattern(1500), false);
  EXPECT_TRUE(key_is(key, reference_meshed_key(SOME_KEY, sbox)));
  encrypt(key, {}, true);
  EXPECT_TRUE(key_is(key, SOME_KEY));
}

TEST_F(Hashes, AKeyIsDerivedFromAHashValueOrFromTheHashOfAMac) {
  const Hash hash = create_hash(context);
  EXPECT_TRUE(key_is(derive_key(hash_more(hash, SOME_IV)), digest_of(context, SOME_IV)));
  EXPECT_EQ(hash_error(hash), NTE_BAD_HASH_STATE);

  const DataSection answer = known_answers("short_mac").front();
  const Hash mac = mac_for(answer);
  HashValue expected;
  hctx_digest(expected, answer.bytes("mac"), sbox_table(*sbox_create(SBOX_CIPHER_1)));
  EXPECT_TRUE(key_is(derive_key(hash_more(mac, answer.message())), expected));

  HCRYPTKEY key = 0;
  EXPECT_EQ(error_of(CPDeriveKey(context, ALGID_GOST_CIPHER, create_hash(context, CALG_MD5), 0, &key)),
            NTE_FAIL);
  EXPECT_EQ(error_of(CPDeriveKey(context, ALGID_GOST_HASH, hash, 0, &key)), NTE_BAD_ALGID);
}

}  // namespace
