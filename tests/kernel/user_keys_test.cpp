// The keys of a container: generating them, signing with them, and the stored session key.
#include <filesystem>

#include "core/bignum.h"
#include "tests/kernel/keys.h"
#include "tests/support/core_setup.h"
#include "tests/support/key_media.h"
#include "tests/support/reference.h"

namespace {

ByteVector private_value(const Key& key) {
  return revealed(*std::get<KeyPair>(record_of(key).part).private_value);
}

class UserKeys : public testing::Test {
 protected:
  Hash message_hash() const {
    Hash hash = create_hash(context);
    hash_more(hash, SOME_KEY);
    return hash;
  }

  HRESULT sign_error(const Hash& hash, DWORD key_spec) const {
    BYTE signature[GOST_SIGNATURE_SIZE];
    DWORD length = sizeof signature;
    return error_of(CPSignHash(context, hash, key_spec, nullptr, 0, signature, &length));
  }

  const ScratchMedia media;
  const Context context{"keys", CRYPT_NEWKEYSET};
};

TEST_F(UserKeys, AreRefusedWithoutAContainerWithoutAValueAndAtTheShortSize) {
  EXPECT_EQ(generate_error(Context(), AT_SIGNATURE), NTE_PERM);
  EXPECT_EQ(generate_error(context, AT_KEYEXCHANGE, CRYPT_PREGEN), NTE_BAD_FLAGS);
  EXPECT_EQ(generate_error(context, AT_SIGNATURE, 512 << 16), NTE_FAIL);
  EXPECT_EQ(error_of(CPGenKey(context, AT_SIGNATURE, 0, nullptr)), NTE_FAIL);

  const Context reopened("keys");
  HCRYPTKEY key = 0;
  for (const DWORD spec : {1, 2, 27}) EXPECT_EQ(error_of(CPGetUserKey(reopened, spec, &key)), NTE_NO_KEY);
  EXPECT_EQ(sign_error(message_hash(), AT_SIGNATURE), NTE_NO_KEY);
}

TEST_F(UserKeys, EachKeySpecNamesItsSlot) {
  const Key signature = generate_key(context, AT_SIGNATURE);
  const Key exchange = generate_key(context, AT_KEYEXCHANGE);
  const std::pair<DWORD, const Key*> slots[] = {{AT_KEYEXCHANGE, &exchange},
                                                {ALGID_GOST_EXCHANGE, &exchange},
                                                {ALGID_EPHEMERAL_EXCHANGE, &exchange},
                                                {AT_SIGNATURE, &signature},
                                                {ALGID_GOST_SIGNATURE, &signature}};
  for (const auto& [key_spec, pair] : slots) {
    const Key copy = user_key(context, key_spec);
    EXPECT_EQ(copy.word(KP_ALGID), pair->word(KP_ALGID)) << key_spec;
    EXPECT_EQ(export_key(copy, PUBLICKEYBLOB), export_key(*pair, PUBLICKEYBLOB)) << key_spec;
  }
  EXPECT_TRUE(key_is(user_key(context, AT_STORED_SESSION_KEY), private_value(exchange)));
  HCRYPTKEY key = 0;
  for (const DWORD unknown : {0u, 3u, 26u, 28u, ALGID_GOST_CIPHER, ALGID_EPHEMERAL_EXCHANGE + 1}) {
    EXPECT_EQ(error_of(CPGetUserKey(context, unknown, &key)), NTE_NO_KEY) << unknown;
  }
}

TEST_F(UserKeys, ComeBackOverTheSetsTheyWereMadeOver) {
  context.set(PP_HASH_PARAM_SET, "1.2.643.2.2.30.3");
  context.set(PP_CIPHER_PARAM_SET, "1.2.643.2.2.31.4");
  context.set(PP_SIGN_PARAM_SET, "1.2.643.2.2.32.5");
  context.set(PP_EXCHANGE_PARAM_SET, "1.2.643.2.2.33.3");
  const Key signature = generate_key(context, ALGID_GOST_SIGNATURE, CRYPT_EXPORTABLE);
  const Key exchange = generate_key(context, AT_KEYEXCHANGE, CRYPT_EXPORTABLE);
  EXPECT_EQ(signature.word(KP_PERMISSIONS), 0x19Cu);
  EXPECT_EQ(exchange.word(KP_PERMISSIONS), 0x198u);
  EXPECT_EQ(signature.text(KP_SIGN_PARAM_SET), "1.2.643.2.2.32.5");
  EXPECT_EQ(export_error(signature, PRIVATEKEYBLOB, wrapping_key(context)), NTE_BAD_KEY_STATE);

  const Context reopened("keys");
  EXPECT_EQ(reopened.text(PP_CONTAINER), "keys");
  EXPECT_EQ(export_key(user_key(reopened, AT_SIGNATURE), PUBLICKEYBLOB),
            export_key(signature, PUBLICKEYBLOB));
  EXPECT_EQ(export_key(user_key(reopened, AT_KEYEXCHANGE), PUBLICKEYBLOB),
            export_key(exchange, PUBLICKEYBLOB));
  EXPECT_EQ(create_hash(reopened).text(HP_OWN_PARAM_SET), "1.2.643.2.2.30.3");
  EXPECT_EQ(user_key(reopened, AT_STORED_SESSION_KEY).text(KP_PARAM_SET), "1.2.643.2.2.31.4");
  EXPECT_EQ(generate_key(reopened, ALGID_EPHEMERAL_EXCHANGE).text(KP_KEY_PARAM_SET), "1.2.643.2.2.33.3");
}

TEST_F(UserKeys, APairThatCannotBeStoredReplacesNothing) {
  generate_key(context, AT_SIGNATURE);
  const Key first = generate_key(context, AT_KEYEXCHANGE);
  const auto is_in_use = [&](const Key& key) {
    return export_key(user_key(context, AT_KEYEXCHANGE), PUBLICKEYBLOB) == export_key(key, PUBLICKEYBLOB) &&
           key_is(user_key(context, AT_STORED_SESSION_KEY), private_value(key));
  };
  const Key second = generate_key(context, AT_KEYEXCHANGE);
  EXPECT_TRUE(is_in_use(second));
  EXPECT_FALSE(is_in_use(first));

  context.set(PP_HASH_PARAM_SET, "1.2.643.2.2.30.2");  // the signature key is over another
  EXPECT_EQ(generate_error(context, AT_KEYEXCHANGE), NTE_FAIL);
  EXPECT_EQ(create_hash(context).text(HP_OWN_PARAM_SET), OID_DEFAULT_HASH_SET);
  context.set(PP_HASH_PARAM_SET, OID_DEFAULT_HASH_SET);
  std::filesystem::remove_all(media.folder());
  EXPECT_EQ(generate_error(context, AT_KEYEXCHANGE), NTE_FAIL);
  EXPECT_TRUE(is_in_use(second));
}

TEST_F(UserKeys, DeletingAContainerReportsWhatHappened) {
  EXPECT_EQ(acquisition_error("keys", CRYPT_NEWKEYSET), NTE_EXISTS);
  EXPECT_EQ(acquisition_error("keys", CRYPT_DELETEKEYSET), S_OK);
  EXPECT_EQ(acquisition_error("keys", CRYPT_DELETEKEYSET), NTE_BAD_KEYSET);
  EXPECT_EQ(acquisition_error("keys", 0), NTE_BAD_KEYSET);
}

TEST_F(UserKeys, ANameOfSixtyFourCharactersOpensAndIsReportedCut) {
  const std::string name(64, 'n');
  EXPECT_EQ(acquisition_error(name.c_str(), CRYPT_NEWKEYSET), S_OK);
  EXPECT_EQ(Context(name.c_str()).text(PP_CONTAINER), name.substr(0, 63));
  EXPECT_EQ(acquisition_error(name.substr(0, 63).c_str(), 0), NTE_BAD_KEYSET);
}

TEST_F(UserKeys, TheStoredSessionKeyIsExportableOnlyIfTheExchangeKeyIs) {
  for (const bool exportable : {false, true}) {
    generate_key(context, ALGID_GOST_EXCHANGE, exportable ? CRYPT_EXPORTABLE : 0);
    const Context reopened("keys");
    for (const Context* each : {&context, &reopened}) {
      const ByteVector x = private_value(user_key(*each, AT_KEYEXCHANGE));
      const Key stored = user_key(*each, AT_STORED_SESSION_KEY);
      const Key copy = duplicate(stored);
      const Key converted = user_key(*each, AT_KEYEXCHANGE);
      converted.set_word(KP_PERMISSIONS, CRYPT_EXPORT);
      EXPECT_EQ(converted.set_word(KP_ALGID, ALGID_GOST_CIPHER), S_OK);

      const Key kek = wrapping_key(*each);
      for (const Key* key : {&stored, &copy, &converted}) {
        EXPECT_TRUE(key_is(*key, x));
        EXPECT_EQ(export_error(*key, SIMPLEBLOB, kek), NTE_BAD_KEY_STATE);
        EXPECT_EQ(key->set_word(KP_PERMISSIONS, CRYPT_EXPORT), exportable ? S_OK : NTE_FAIL);
        EXPECT_EQ(export_error(*key, SIMPLEBLOB, kek), exportable ? S_OK : NTE_BAD_KEY_STATE);
      }
    }
  }
}

TEST_F(UserKeys, ACertificateBelongsToThePairOfItsKeysKind) {
  const Key signature = generate_key(context, AT_SIGNATURE);
  const Key exchange = generate_key(context, AT_KEYEXCHANGE);
  EXPECT_EQ(signature.set_blob(KP_CERTIFICATE, pattern(100)), S_OK);
  EXPECT_EQ(exchange.set_blob(KP_CERTIFICATE, pattern(200)), S_OK);
  for (const size_t too_long : {0x10001, 1 << 20}) {
    EXPECT_EQ(exchange.set_blob(KP_CERTIFICATE, pattern(too_long)), NTE_FAIL);
  }
  EXPECT_EQ(master_key(context).set_blob(KP_CERTIFICATE, pattern(300)), NTE_FAIL);
  EXPECT_EQ(generate_key(Context(), ALGID_GOST_CIPHER).set_blob(KP_CERTIFICATE, pattern(300)), NTE_FAIL);

  const Context reopened("keys");
  EXPECT_EQ(user_key(reopened, AT_SIGNATURE).get(KP_CERTIFICATE), pattern(100));
  EXPECT_EQ(user_key(reopened, AT_STORED_SESSION_KEY).get(KP_CERTIFICATE), pattern(200));
}

// The certificates lie in the container's header file, which may grow to 64 KiB and not a byte more.
TEST_F(UserKeys, TheCertificatesFillTheHeaderFileToItsLastByte) {
  const Key key = generate_key(context, AT_SIGNATURE);
  size_t fits = 60'000, too_long = 0x10001;
  ASSERT_EQ(key.set_blob(KP_CERTIFICATE, pattern(fits)), S_OK);
  while (too_long - fits > 1) {
    const size_t size = (fits + too_long) / 2;
    (key.set_blob(KP_CERTIFICATE, pattern(size)) == S_OK ? fits : too_long) = size;
  }
  ASSERT_EQ(key.set_blob(KP_CERTIFICATE, pattern(fits)), S_OK);
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(media.folder()) / "header.key"), 0x10000u);
  EXPECT_EQ(user_key(Context("keys"), AT_SIGNATURE).get(KP_CERTIFICATE), pattern(fits));
}

TEST_F(UserKeys, ASignatureVerifiesOnlyWithItsKeyItsDescriptionAndItsHashSet) {
  const Key key = generate_key(context, AT_SIGNATURE);
  const Key other = generate_key(context, AT_KEYEXCHANGE);
  const ByteVector signature = sign(message_hash(), AT_SIGNATURE, L"ab");
  EXPECT_EQ(verify(message_hash(), signature, key, L"ab"), S_OK);
  EXPECT_EQ(verify(message_hash(), signature, key), NTE_BAD_SIGNATURE);
  EXPECT_EQ(verify(message_hash(), signature, other, L"ab"), NTE_BAD_SIGNATURE);
  EXPECT_EQ(verify(message_hash(), signature + ByteVector(1), key, L"ab"), NTE_BAD_SIGNATURE);
  EXPECT_EQ(verify(message_hash(), sign(message_hash(), AT_KEYEXCHANGE, L""), other), S_OK);

  ByteVector value = digest_of(context, from_hex("61006200"));
  const ByteVector plain = message_hash().get(HP_HASHVAL);
  for (size_t i = 0; i < value.size(); ++i) value[i] ^= plain[i];
  const Hash described = create_hash(context);
  described.set(HP_HASHVAL, value.data());
  EXPECT_EQ(verify(described, signature, key), S_OK);

  const Hash over_another_set = create_hash(context);
  over_another_set.set(HP_OWN_PARAM_SET, "1.2.643.2.2.30.0");
  EXPECT_EQ(sign_error(over_another_set, AT_SIGNATURE), NTE_BAD_ALGID);
  EXPECT_EQ(context.word(PP_DETAIL_CODE), 0x501u);
  over_another_set.set(HP_HASHVAL, value.data());
  EXPECT_EQ(verify(over_another_set, signature, key), NTE_BAD_SIGNATURE);
}

// sign() holds each signature against the reference as well. The test set, first of all, makes no keys for
// containers.
TEST_F(UserKeys, SignOnEverySet) {
  for (const char* oid : std::span(SIGNING_SETS).subspan(1)) {
    const bool exchange = std::string_view(oid).starts_with("1.2.643.2.2.33.");
    const DWORD key_spec = exchange ? AT_KEYEXCHANGE : AT_SIGNATURE;
    context.set(exchange ? PP_EXCHANGE_PARAM_SET : PP_SIGN_PARAM_SET, oid);
    const Key key = generate_key(context, key_spec);
    ASSERT_EQ(key.text(KP_KEY_PARAM_SET), oid);
    for (size_t length = 0; length < 4; ++length) {
      const Hash hash = create_hash(context);
      hash_more(hash, pattern(length));
      EXPECT_EQ(
          verify(hash, sign(hash, key_spec, length % 2 ? L"ab" : nullptr), key, length % 2 ? L"ab" : nullptr),
          S_OK)
          << oid;
    }
  }
}

TEST_F(UserKeys, ASha1HashGetsRandomBytesAndOtherDigestsNothing) {
  const Key key = generate_key(context, AT_SIGNATURE);
  const Hash sha1 = create_hash(context, CALG_SHA1);
  const ByteVector bytes = sign(sha1, AT_SIGNATURE);
  EXPECT_EQ(bytes.size(), 64u);
  EXPECT_NE(bytes, sign(sha1, AT_SIGNATURE));
  EXPECT_EQ(verify(sha1, bytes, key), NTE_BAD_SIGNATURE);
  EXPECT_EQ(sign_error(create_hash(context, CALG_MD5), AT_SIGNATURE), NTE_BAD_ALGID);
}

TEST_F(UserKeys, ADamagedKeyDoesNotSign) {
  generate_key(context, AT_SIGNATURE);
  const Damage damage(*std::get<KeyPair>(record_of(context).signature_pair->part).private_value->mask);
  EXPECT_EQ(sign_error(message_hash(), AT_SIGNATURE), NTE_NO_KEY);
  EXPECT_EQ(context.word(PP_DETAIL_CODE), 0x104u);
}

// With a hash value of 1, k = s - xr mod q. Reduced instead of drawn again, it would lie below 2^256 - q in
// 82 of 100 signatures and not in 69. The limit between them is more than six deviations from either.
TEST_F(UserKeys, TheNumbersOfSignaturesAreUniformBelowQ) {
  constexpr int SIGNATURES = 2400;
  const Key key = generate_key(context, AT_SIGNATURE);
  const Bignum x(private_value(key));
  const Bignum q(PublishedDomain(OID_DEFAULT_KEY_SET).without_table().q);
  Bignum doubly_covered(q.size());
  bignum_sub_inplace(doubly_covered, q);
  const Hash hash = create_hash(context);
  hash.set(HP_HASHVAL, (ByteVector{1} + ByteVector(31)).data());

  int low = 0;
  int short_ones = 0;
  for (int i = 0; i < SIGNATURES; ++i) {
    const ByteVector signature = sign(hash, AT_SIGNATURE);
    Bignum k(slice(signature, 32, 32)), xr(q.size());
    ASSERT_TRUE(bignum_mulmod(xr, x, Bignum(slice(signature, 0, 32)), q));
    if (bignum_sub_inplace(k, xr)) bignum_add(k, q);
    low += bignum_cmp(k, doubly_covered) < 0;
    if (signature.back() == 0) short_ones += verify(hash, slice(signature, 0, 63), key) == S_OK;
  }
  EXPECT_NEAR(low, SIGNATURES * 0.694, SIGNATURES * 0.062);
  EXPECT_GT(short_ones, 0) << "a signature without its last zero byte verifies too";
}

}  // namespace
