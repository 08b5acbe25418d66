// Session keys and the encryption engine.
#include "core/error_detail.h"
#include "tests/kernel/keys.h"

namespace {

class Cipher : public testing::Test {
 protected:
  Key key_with(DWORD mode, bool meshing = true, Bytes secret = SOME_KEY, Bytes iv = SOME_IV) const {
    Key key = plant_key(context, secret);
    key.set_word(KP_MODE, mode);
    key.set_word(KP_KEY_MESHING, meshing);
    key.set(KP_IV, iv.data());
    return key;
  }

  Key key_for(const DataSection& answer, DWORD mode) const {
    const bool meshing = answer.has("meshing") && answer.text("meshing") == "1";
    Key key = key_with(mode, meshing, answer.bytes("key"), answer.bytes("iv"));
    EXPECT_EQ(key.set(KP_CIPHER_PARAM_SET, answer.text("set").c_str()), S_OK);
    return key;
  }

  // The data must stay as it is.
  HRESULT piece_error(const Key& key, bool decrypting, HCRYPTHASH hash = 0) const {
    ByteVector data = SOME_IV;
    DWORD length = data.size();
    const HRESULT code =
        error_of(decrypting ? CPDecrypt(context, key, hash, FALSE, 0, data.data(), &length)
                            : CPEncrypt(context, key, hash, FALSE, 0, data.data(), &length, length));
    EXPECT_TRUE(code == S_OK || data == SOME_IV);
    return code;
  }

  const Context context;
  const ByteVector message = pattern(2500);
};

const std::pair<DWORD, std::string> MODES[] = {{KEY_MODE_COUNTER, "counter"}, {KEY_MODE_CFB, "cfb"}};

TEST_F(Cipher, BothModesGiveTheirKnownAnswers) {
  for (const auto& [mode, name] : MODES) {
    for (const DataSection& answer : known_answers("cipher")) {
      EXPECT_EQ(encrypt(key_for(answer, mode), answer.message()), answer.bytes(name));
      EXPECT_EQ(decrypt(key_for(answer, mode), answer.bytes(name)), answer.message());
    }
    for (const DataSection& answer : known_answers("long")) {
      const ByteVector ciphertext = encrypt(key_for(answer, mode), answer.message());
      EXPECT_EQ(to_vector(Bytes(ciphertext).last(16)), answer.bytes(name + "_tail"));
    }
  }
}

TEST_F(Cipher, PiecesGiveWhatOneCallGivesAndAHashSeesThePlaintext) {
  const auto in_pieces = [](auto process, const Key& key, Bytes data, HCRYPTHASH hash) {
    ByteVector result;
    for (const size_t size : {1, 7, 0, 1016, 13, 1100}) {
      result = result + process(key, data.first(size), false, hash);
      data = data.subspan(size);
    }
    return result + process(key, data, true, hash);
  };
  const Key mac_key = generate_key(context, ALGID_GOST_CIPHER);
  for (const auto& [mode, name] : MODES) {
    for (const bool meshing : {false, true}) {
      for (const ALG_ID algorithm : {ALGID_GOST_HASH, ALGID_GOST_MAC}) {
        const auto new_hash = [&] { return create_hash(context, algorithm, mac_key); };
        const ByteVector ciphertext = encrypt(key_with(mode, meshing), message);
        const Hash sent = new_hash(), received = new_hash();
        EXPECT_EQ(in_pieces(encrypt, key_with(mode, meshing), message, sent), ciphertext);
        EXPECT_EQ(in_pieces(decrypt, key_with(mode, meshing), ciphertext, received), message);
        const ByteVector value = hash_more(new_hash(), message).get(HP_HASHVAL);
        EXPECT_EQ(sent.get(HP_HASHVAL), value);
        EXPECT_EQ(received.get(HP_HASHVAL), value);
      }
    }
  }
}

TEST_F(Cipher, AFinalCallUndoesTheMeshingAndDrawsANewIv) {
  for (const auto& [mode, name] : MODES) {
    const Key key = key_with(mode);
    const ByteVector ciphertext = encrypt(key, message, false);
    encrypt(key, {});
    EXPECT_NE(key.get(KP_IV), SOME_IV);
    key.set(KP_IV, SOME_IV.data());
    EXPECT_EQ(decrypt(key, slice(ciphertext, 0, 9), false), slice(message, 0, 9));
    decrypt(key, {});  // no data, so it ends nothing
    EXPECT_EQ(decrypt(key, Bytes(ciphertext).subspan(9)), to_vector(Bytes(message).subspan(9)));
  }
}

TEST_F(Cipher, ACopyMadeInMidMessageStartsAfresh) {
  for (const auto& [mode, name] : MODES) {
    const Key key = key_with(mode);
    const ByteVector ciphertext = encrypt(key, message, false);
    EXPECT_EQ(encrypt(duplicate(key), message),
              encrypt(key_with(mode, true, SOME_KEY, ByteVector(8)), message));
    const Key copy = duplicate(key);
    copy.set(KP_IV, SOME_IV.data());
    EXPECT_EQ(encrypt(copy, message), ciphertext);
  }
}

TEST_F(Cipher, APieceInTheOtherDirectionIsCheckedAndDecrypted) {
  const ByteVector ciphertext = encrypt(key_with(KEY_MODE_CFB), message);
  const Key key = key_with(KEY_MODE_CFB);
  encrypt(key, slice(message, 0, 100), false);
  EXPECT_EQ(decrypt(key, slice(ciphertext, 100, 100), false), slice(message, 100, 100));

  record_of(key).permissions &= ~CRYPT_DECRYPT;
  EXPECT_EQ(piece_error(key, false), S_OK);
  EXPECT_EQ(piece_error(key, true), NTE_FAIL);
}

TEST_F(Cipher, EachPieceGoesToTheHashThatCameWithIt) {
  const Key key = key_with(KEY_MODE_CFB);
  const Hash first = create_hash(context), second = create_hash(context);
  const HCRYPTHASH hashes[] = {0, first, second, 0, second};
  for (size_t i = 0; i < std::size(hashes); ++i) encrypt(key, slice(message, i, 1), false, hashes[i]);
  EXPECT_EQ(first.get(HP_HASHVAL), digest_of(context, from_hex("01")));
  EXPECT_EQ(second.get(HP_HASHVAL), digest_of(context, from_hex("0204")));

  EXPECT_EQ(piece_error(key, false, second), NTE_BAD_HASH_STATE);
  const Hash third = create_hash(context);
  EXPECT_EQ(piece_error(key, true, third), S_OK);
  third.get(HP_HASHVAL);
  EXPECT_EQ(piece_error(key, true, third), NTE_FAIL);
  EXPECT_EQ(piece_error(key, true, create_hash(context, CALG_TLS1PRF, master_key(context))), NTE_BAD_KEY);
}

TEST_F(Cipher, ADamagedKeyIsNoticedAtTheLatestWhenTheWindowHasPassed) {
  const Key key = key_with(KEY_MODE_CFB);
  CipherContext& cipher = *std::get<SessionKey>(record_of(key).part).cipher;
  EXPECT_EQ(piece_error(key, false), S_OK);
  const Damage damage(*cipher.key_as_set->value);
  cipher.byte_count = 0x8000000;
  EXPECT_EQ(piece_error(key, false), S_OK);
  for (int piece = 0; piece < 2; ++piece) EXPECT_EQ(piece_error(key, false), NTE_FAIL);
  EXPECT_EQ(context.word(PP_DETAIL_CODE), 0x102u);
}

TEST_F(Cipher, OnlyACipherKeyInAKnownModeEncrypts) {
  for (const Key& key : {key_with(CRYPT_MODE_CBC), wrapping_key(context), master_key(context),
                         generate_key(context, ALGID_EPHEMERAL_EXCHANGE)}) {
    EXPECT_EQ(piece_error(key, false), NTE_BAD_ALGID);
    EXPECT_EQ(piece_error(key, true), NTE_BAD_ALGID);
  }
  const Key key = key_with(KEY_MODE_CFB);
  BYTE data[8];
  DWORD length = 9;
  EXPECT_EQ(error_of(CPEncrypt(context, key, 0, TRUE, 0, data, &length, sizeof data)), NTE_BAD_LEN);
  EXPECT_EQ(error_of(CPEncrypt(context, key, 0, TRUE, 0, data, nullptr, sizeof data)), NTE_BAD_DATA);
  EXPECT_EQ(error_of(CPDecrypt(context, key, 0, TRUE, 0, nullptr, &length)), NTE_BAD_DATA);
  EXPECT_TRUE(CPEncrypt(context, key, 0, TRUE, 0, nullptr, &length, 40));
  EXPECT_EQ(length, 40u);
}

TEST_F(Cipher, KeysTellTheirPermissionsAndSizes) {
  const Key pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE);
  const struct {
    Key key;
    DWORD algorithm, permissions, block_bits, key_bits;
  } cases[] = {
      {generate_key(context, CALG_RC4), 0x661E, 0xFB, 0x2000, 256},
      {generate_key(context, ALGID_GOST_CIPHER, CRYPT_EXPORTABLE), 0x661E, 0xFF, 0x2000, 256},
      {wrapping_key(context), 0x6620, 0xFF, 64, 256},
      {master_key(context), 0x4C06, 0xFF, 0, 256},
      {generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_EXPORTABLE), 0xAA1F, 0x19C, 0, 1024},
      {generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN), 0xAA1F, 0x598, 0, 1024},
      {import_key(context, export_key(pair, PUBLICKEYBLOB)), 0x2E1E, 0x298, 0, 1024},
      {import_key(context, export_key(pair, PUBLICKEYBLOB), pair), 0xA621, 0xFB, 64, 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.key.set_word(KP_PERMISSIONS, 0), S_OK);
    EXPECT_EQ(c.key.word(KP_ALGID), c.algorithm);
    EXPECT_EQ(c.key.word(KP_PERMISSIONS), c.permissions) << std::hex << c.algorithm;
    EXPECT_EQ(c.key.word(KP_BLOCKLEN), c.block_bits) << std::hex << c.algorithm;
    EXPECT_EQ(c.key.word(KP_KEYLEN), c.key_bits) << std::hex << c.algorithm;
  }
}

TEST_F(Cipher, AKeySwitchesBetweenEncryptingAndWrappingOnly) {
  const Key key = generate_key(context, ALGID_GOST_CIPHER);
  const std::pair<ALG_ID, HRESULT> steps[] = {{0x661E, NTE_BAD_TYPE}, {0xA621, NTE_BAD_TYPE}, {0x661F, S_OK},
                                              {0x6620, NTE_BAD_TYPE}, {0x661E, S_OK},         {0x6620, S_OK}};
  for (const auto& [algorithm, code] : steps) EXPECT_EQ(key.set_word(KP_ALGID, algorithm), code) << algorithm;
}

}  // namespace
