// Key blobs, Diffie-Hellman and the TLS key schedule.
#include <functional>

#include "core/bignum.h"
#include "tests/kernel/keys.h"
#include "tests/support/core_setup.h"

namespace {

// The private bit of the permission word that a pair shows while its private value is open.
constexpr DWORD PREGEN_SHOWN = 0x400;

// The DER of an OID 1.2.643.2.2.x.y, given as text.
ByteVector oid_der(const std::string& oid) {
  return from_hex("0607 2A85030202") +
         ByteVector{uint8_t(std::stoi(oid.substr(12))), uint8_t(std::stoi(oid.substr(15)))};
}

ByteVector public_blob(const std::string& key_set, Bytes y,
                       const std::string& hash_set = OID_DEFAULT_HASH_SET,
                       ALG_ID named = ALGID_GOST_SIGNATURE) {
  return from_hex("06000000") + bytes_of(named) + from_hex("4D414731") + bytes_of(DWORD(8 * y.size())) +
         from_hex("3012") + oid_der(key_set) + oid_der(hash_set) + y;
}

ByteVector with_byte_changed(ByteVector bytes, size_t index) {
  bytes[index] ^= 1;
  return bytes;
}

class KeyExchange : public testing::Test {
 protected:
  Key planted_pair(const std::string& set, Bytes x) const {
    Key pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN | CRYPT_EXPORTABLE);
    EXPECT_EQ(pair.set(KP_KEY_PARAM_SET, set.c_str()), S_OK);
    EXPECT_EQ(pair.set_blob(KP_X, x), S_OK);
    return pair;
  }

  // The premaster secret of the TLS answers is the key of the wrapping answers.
  ByteVector master_blob() const {
    return from_hex("01000000 064C0000 1E660000") + wrap.bytes("ukm") + wrap.bytes("encrypted_key_and_mac");
  }

  Key known_master_key() const {
    Key key = import_key(context, master_blob(), wrapping_key(context, wrap.bytes("kek")));
    key.set(KP_CLIENT_RANDOM, tls.bytes("client_random").data());
    EXPECT_EQ(key.set(KP_PREHASH), NTE_BAD_TYPE);
    key.set(KP_SERVER_RANDOM, tls.bytes("server_random").data());
    return key;
  }

  const Context context;
  const DataSection wrap = known_answers("wrap").front();
  const DataSection agreement = known_answers("agreement").front();
  const DataSection tls = known_answers("tls").front();
};

TEST_F(KeyExchange, ASessionKeyBlobIsTheKnownOneEachTimeAndComesBack) {
  const ByteVector expected = from_hex("01000000 1E660000 1E660000") + wrap.bytes("ukm") +
                              wrap.bytes("encrypted_key_and_mac") + from_hex("3009") +
                              oid_der(wrap.text("set"));
  const Key kek = wrapping_key(context, wrap.bytes("kek"), wrap.bytes("ukm"));
  const Key key = plant_key(context, wrap.bytes("key"));
  EXPECT_EQ(export_key(key, SIMPLEBLOB, kek), expected);
  EXPECT_EQ(export_key(key, SIMPLEBLOB, kek), expected);

  kek.set(KP_IV, SOME_IV.data());
  const Key imported = import_key(context, expected, kek);
  EXPECT_TRUE(key_is(imported, wrap.bytes("key")));
  EXPECT_EQ(imported.word(KP_PERMISSIONS), 0x2FBu);
}

TEST_F(KeyExchange, TheWrappedKeysSetDecidesWhetherTheWrappingKeyIsDiversified) {
  const Key key = plant_key(context, wrap.bytes("key"));
  key.set(KP_CIPHER_PARAM_SET, "1.2.643.2.2.31.7");
  const Key kek = wrapping_key(context, wrap.bytes("diversified_kek"), wrap.bytes("ukm"));
  const ByteVector blob = export_key(key, SIMPLEBLOB, kek);
  EXPECT_EQ(slice(blob, 20, 36), wrap.bytes("encrypted_key_and_mac"));
  EXPECT_EQ(import_key(context, blob, kek).text(KP_PARAM_SET), "1.2.643.2.2.31.7");
}

TEST_F(KeyExchange, ABlobThatIsCutShortOrAlteredIsRefused) {
  const Key kek = wrapping_key(context);
  const Key pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_EXPORTABLE);
  const ByteVector session = export_key(plant_key(context, SOME_KEY), SIMPLEBLOB, kek);
  const ByteVector master = export_key(master_key(context), SIMPLEBLOB, kek);
  const Key plain_kek = wrapping_key(context);
  const ByteVector secret = export_key(pair, PRIVATEKEYBLOB, plain_kek);
  const ByteVector open = export_key(pair, PUBLICKEYBLOB);
  const struct {
    const ByteVector& blob;
    HCRYPTKEY kek;
    std::vector<size_t> protected_bytes;
  } cases[] = {{session, kek, {12, 20, 55, 57}},
               {master, kek, {19, 51, 52}},
               {secret, plain_kek, {13, 44, 79}},
               {open, 0, {12, 13, 15, 20}},
               {open, pair, {13}}};
  for (const auto& c : cases) {
    EXPECT_EQ(import_error(context, c.blob, c.kek), S_OK);
    for (size_t size = 0; size < c.blob.size(); ++size) {
      EXPECT_EQ(import_error(context, Bytes(c.blob).first(size), c.kek), NTE_BAD_DATA) << size;
    }
    for (const size_t index : c.protected_bytes) {
      EXPECT_EQ(import_error(context, with_byte_changed(c.blob, index), c.kek), NTE_BAD_DATA) << index;
    }
  }
  EXPECT_EQ(import_error(context, public_blob(OID_DEFAULT_KEY_SET, pattern(64))), NTE_BAD_DATA);
  EXPECT_EQ(import_error(context, public_blob(OID_DEFAULT_CIPHER_SET, pattern(128))), NTE_BAD_DATA);
}

TEST_F(KeyExchange, OnlyAnExportableKeyLeavesAndOnlyUnderAWrappingKey) {
  const Key kek = wrapping_key(context);
  const Key key = plant_key(context, SOME_KEY);
  const Key kept = generate_key(context, ALGID_GOST_CIPHER);
  const Key pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_EXPORTABLE);
  const Key kept_pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE);
  const Key agreed = import_key(context, export_key(pair, PUBLICKEYBLOB), kept_pair);
  const Key master = master_key(context);
  const struct {
    const Key& key;
    DWORD type;
    HCRYPTKEY kek;
    HRESULT code;
  } cases[] = {{key, SIMPLEBLOB, agreed, S_OK},
               {kept, SIMPLEBLOB, kek, NTE_BAD_KEY_STATE},
               {key, SIMPLEBLOB, 0, NTE_BAD_KEY_STATE},
               {key, SIMPLEBLOB, kept, NTE_BAD_KEY},
               {key, SIMPLEBLOB, master, NTE_BAD_KEY},
               {master, SIMPLEBLOB, agreed, NTE_BAD_KEY},
               {pair, SIMPLEBLOB, kek, NTE_BAD_KEY},
               {key, PUBLICKEYBLOB, 0, NTE_BAD_KEY},
               {pair, PUBLICKEYBLOB, kept_pair, NTE_BAD_KEY_STATE},
               {pair, PRIVATEKEYBLOB, 0, NTE_BAD_KEY_STATE},
               {pair, PRIVATEKEYBLOB, master, NTE_BAD_KEY},
               {kept_pair, PRIVATEKEYBLOB, kek, NTE_BAD_KEY_STATE},
               {key, PLAINTEXTKEYBLOB, kek, NTE_BAD_TYPE}};
  for (const auto& c : cases) EXPECT_EQ(export_error(c.key, c.type, c.kek), c.code) << &c - cases;
}

constexpr DWORD FLAGS_BESIDE_EXPORTABLE[] = {0, CRYPT_USER_PROTECTED, CRYPT_NO_SALT, CRYPT_EXPORTABLE};

// CRYPT_EXPORTABLE alone decides whether a key that comes in may leave again; no other flag does.
TEST_F(KeyExchange, AnImportedKeyIsExportableOnlyWhenTheImportAsksForIt) {
  const Key kek = wrapping_key(context);
  const Key pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_EXPORTABLE);
  const struct {
    ByteVector blob;
    HCRYPTKEY kek;
    DWORD permissions, blob_type;
  } cases[] = {{export_key(plant_key(context, SOME_KEY), SIMPLEBLOB, kek), kek, 0x2FB, SIMPLEBLOB},
               {export_key(pair, PRIVATEKEYBLOB, kek), kek, 0x398, PRIVATEKEYBLOB},
               {export_key(pair, PUBLICKEYBLOB), 0, 0x298, PUBLICKEYBLOB}};
  for (const auto& c : cases) {
    for (const DWORD flags : FLAGS_BESIDE_EXPORTABLE) {
      const Key imported = import_key(context, c.blob, c.kek, flags);
      const bool exportable = flags == CRYPT_EXPORTABLE;
      EXPECT_EQ(imported.word(KP_PERMISSIONS), c.permissions | (exportable ? CRYPT_EXPORT : 0))
          << c.blob_type << " " << flags;
      if (c.blob_type != PUBLICKEYBLOB) {
        EXPECT_EQ(export_error(imported, c.blob_type, kek), exportable ? S_OK : NTE_BAD_KEY_STATE) << flags;
      }
    }
  }
}

// Whether a key that is made may leave is the creating call's to say; a pair asked for by its key spec
// never may.
TEST_F(KeyExchange, AKeyMadeHereIsExportableOnlyWhenItsMakerAsksForIt) {
  const Key kek = wrapping_key(context);
  const Hash hash = create_hash(context);
  hash_more(hash, SOME_KEY);
  const struct {
    std::function<Key(DWORD)> make;
    DWORD blob_type;
  } makers[] = {
      {[&](DWORD flags) { return generate_key(context, ALGID_GOST_CIPHER, flags); }, SIMPLEBLOB},
      {[&](DWORD flags) { return derive_key(duplicate(hash), ALGID_GOST_CIPHER, flags); }, SIMPLEBLOB},
      {[&](DWORD flags) { return generate_key(context, ALGID_EPHEMERAL_EXCHANGE, flags); }, PRIVATEKEYBLOB}};
  for (const auto& [make, blob_type] : makers) {
    for (const DWORD flags : FLAGS_BESIDE_EXPORTABLE) {
      const Key key = make(flags);
      const bool exportable = flags == CRYPT_EXPORTABLE;
      EXPECT_EQ(key.word(KP_PERMISSIONS) & CRYPT_EXPORT, exportable ? CRYPT_EXPORT : 0u)
          << blob_type << flags;
      EXPECT_EQ(export_error(key, blob_type, kek), exportable ? S_OK : NTE_BAD_KEY_STATE)
          << blob_type << flags;
    }
  }
}

TEST_F(KeyExchange, APlantedPairHasItsKnownPublicValueAndTheLengthOfItsSet) {
  for (const DataSection& answer : known_answers("signature")) {
    const Key pair = planted_pair(answer.text("set"), answer.bytes("x"));
    const ByteVector y = answer.bytes("y");
    EXPECT_EQ(pair.word(KP_KEYLEN), 8 * y.size());
    EXPECT_EQ(export_key(pair, PUBLICKEYBLOB), with_byte_changed(public_blob(answer.text("set"), y), 2));
    EXPECT_EQ(pair.get(KP_Y).size(), y.size() + 4);
    EXPECT_EQ(slice(pair.get(KP_Y), 0, y.size()), y);

    const Hash hash = create_hash(context);
    hash.set(HP_HASHVAL, answer.bytes("h").data());
    // Whichever pair the blob names, the key alone verifies.
    for (const ALG_ID named : {ALGID_GOST_SIGNATURE, ALGID_GOST_EXCHANGE, ALGID_EPHEMERAL_EXCHANGE}) {
      const Key public_key =
          import_key(context, public_blob(answer.text("set"), y, OID_DEFAULT_HASH_SET, named));
      EXPECT_EQ(public_key.word(KP_ALGID), ALGID_GOST_SIGNATURE);
      EXPECT_EQ(verify(hash, answer.bytes("r_then_s"), public_key), S_OK) << std::hex << named;
      EXPECT_EQ(verify(hash, with_byte_changed(answer.bytes("r_then_s"), 40), public_key), NTE_BAD_SIGNATURE);
    }
    EXPECT_EQ(verify(hash, answer.bytes("r_then_s"), pair), NTE_BAD_KEY);
  }
  DWORD length = 0;  // y leaves only a pair that may be exported
  EXPECT_EQ(error_of(CPGetKeyParam(context, generate_key(context, ALGID_EPHEMERAL_EXCHANGE), KP_Y, nullptr,
                                   &length, 0)),
            NTE_BAD_KEY);
}

TEST_F(KeyExchange, APairWithoutAValueServesForNothingAndOneWithAValueIsFixed) {
  const ByteVector peer = export_key(generate_key(context, ALGID_EPHEMERAL_EXCHANGE), PUBLICKEYBLOB);
  const Key pair = generate_key(context, ALGID_EPHEMERAL_EXCHANGE, CRYPT_PREGEN | CRYPT_EXPORTABLE);
  DWORD length = 0;
  EXPECT_EQ(export_error(pair, PUBLICKEYBLOB), NTE_BAD_KEY_STATE);
  EXPECT_EQ(export_error(pair, PRIVATEKEYBLOB, wrapping_key(context)), NTE_BAD_KEY_STATE);
  EXPECT_EQ(error_of(CPGetKeyParam(context, pair, KP_Y, nullptr, &length, 0)), NTE_BAD_KEY);
  EXPECT_EQ(import_error(context, peer, pair), NTE_BAD_TYPE);
  EXPECT_EQ(pair.word(KP_PERMISSIONS) & PREGEN_SHOWN, PREGEN_SHOWN);

  EXPECT_EQ(pair.set(KP_HASH_PARAM_SET, OID_DEFAULT_CIPHER_SET), NTE_BAD_TYPE);
  EXPECT_EQ(pair.set(KP_KEY_PARAM_SET, OID_DEFAULT_HASH_SET), NTE_BAD_TYPE);
  EXPECT_EQ(pair.set_blob(KP_X, pattern(31)), NTE_FAIL);
  EXPECT_EQ(pair.set_blob(KP_X, ByteVector(32)), NTE_FAIL);
  EXPECT_EQ(pair.set_blob(KP_X, PublishedDomain(OID_DEFAULT_KEY_SET).without_table().q), NTE_FAIL);

  EXPECT_EQ(pair.set(KP_X), S_OK);
  EXPECT_EQ(import_error(context, peer, pair), S_OK);
  EXPECT_EQ(pair.word(KP_PERMISSIONS) & PREGEN_SHOWN, 0u);
  EXPECT_EQ(pair.set(KP_X), NTE_FAIL);
  EXPECT_EQ(pair.set(KP_KEY_PARAM_SET, "1.2.643.2.2.32.0"), NTE_FAIL);

  // The bit only shows the state: a caller who writes it keeps it in the word, and the pair stays fixed, so
  // the old x cannot come under a weaker set.
  pair.set_word(KP_PERMISSIONS, PREGEN_SHOWN);
  EXPECT_EQ(pair.word(KP_PERMISSIONS) & PREGEN_SHOWN, PREGEN_SHOWN);
  EXPECT_EQ(pair.set(KP_X), NTE_FAIL);
  EXPECT_EQ(pair.set(KP_KEY_PARAM_SET, "1.2.643.2.2.32.0"), NTE_FAIL);
  EXPECT_EQ(
      import_error(context, export_key(planted_pair("1.2.643.2.2.32.0", SOME_KEY), PUBLICKEYBLOB), pair),
      NTE_BAD_TYPE);
}

TEST_F(KeyExchange, AnEphemeralPairHasTheSizeOfItsSet) {
  EXPECT_EQ(generate_error(context, ALGID_EPHEMERAL_EXCHANGE, 1024 << 16), S_OK);
  EXPECT_EQ(generate_error(context, ALGID_EPHEMERAL_EXCHANGE, 512 << 16), NTE_BAD_FLAGS);
  EXPECT_EQ(generate_error(context, ALGID_EPHEMERAL_EXCHANGE, 512 << 16 | CRYPT_PREGEN), S_OK);
  EXPECT_EQ(generate_error(context, ALGID_EPHEMERAL_EXCHANGE, 768 << 16 | CRYPT_PREGEN), NTE_BAD_FLAGS);
}

TEST_F(KeyExchange, AgreementGivesTheKnownKeyAlsoAfterThePairHasTravelled) {
  const Key pair = planted_pair(agreement.text("set"), agreement.bytes("x"));
  const ByteVector peer = public_blob(agreement.text("set"), agreement.bytes("peer_y"));
  EXPECT_TRUE(key_is(import_key(context, peer, pair), agreement.bytes("agreed_key")));

  // Under a key that is in the middle of a message, which must go on undisturbed.
  const Key kek = plant_key(context, SOME_KEY);
  const Key twin = duplicate(kek);
  twin.set(KP_IV, kek.get(KP_IV).data());
  const ByteVector front = encrypt(kek, pattern(20), false);
  ByteVector blob = export_key(pair, PRIVATEKEYBLOB, kek);
  const Key travelled = import_key(context, blob, kek);
  EXPECT_EQ(front + encrypt(kek, pattern(20), false), encrypt(twin, pattern(20) + pattern(20)));
  EXPECT_TRUE(key_is(import_key(context, peer, travelled), agreement.bytes("agreed_key")));

  store_le32(&blob[4], ALGID_GOST_EXCHANGE);
  EXPECT_EQ(import_error(context, blob, kek), NTE_BAD_TYPE);
}

TEST_F(KeyExchange, AgreementRefusesAPeerOutsideTheGroupAndAnOwnSideWithoutASecret) {
  const std::string set = agreement.text("set");
  const Key pair = planted_pair(set, agreement.bytes("x"));
  const ByteVector y = agreement.bytes("peer_y");
  const ByteVector p = to_vector(PublishedDomain(set).without_table().p);
  const auto small = [](uint8_t number) { return ByteVector{number} + ByteVector(127); };
  Bignum minus_y(p);  // of order 2q
  bignum_sub_inplace(minus_y, Bignum(y));
  Bignum p_plus_1(p);
  bignum_add(p_plus_1, Bignum(small(1)));

  for (const ByteVector& bad : {small(0), small(1), small(2), with_byte_changed(p, 0), p,
                                to_vector(p_plus_1.bytes()), to_vector(minus_y.bytes())}) {
    EXPECT_EQ(import_error(context, public_blob(set, bad), pair), NTE_BAD_TYPE) << to_hex(bad);
  }
  EXPECT_EQ(context.word(PP_DETAIL_CODE), 0x501u);

  const ByteVector peer = public_blob(set, y);
  EXPECT_EQ(import_error(context, public_blob(set, y, "1.2.643.2.2.30.0"), pair), NTE_BAD_TYPE);
  EXPECT_EQ(import_error(context, peer, planted_pair("1.2.643.2.2.33.2", SOME_KEY)), NTE_BAD_TYPE);
  EXPECT_EQ(import_error(context, peer, import_key(context, peer)), NTE_BAD_TYPE);
  EXPECT_EQ(import_error(context, peer, wrapping_key(context)), NTE_BAD_TYPE);
}

TEST_F(KeyExchange, APremasterSecretTravelsAndBecomesTheKnownMasterSecretOnce) {
  const Key key = known_master_key();
  const Key kek = wrapping_key(context, wrap.bytes("kek"), wrap.bytes("ukm"));
  EXPECT_TRUE(key_is(key, tls.bytes("premaster")));
  EXPECT_EQ(export_error(key, SIMPLEBLOB, kek), NTE_BAD_KEY_STATE);
  key.set_word(KP_PERMISSIONS, CRYPT_EXPORT);
  EXPECT_EQ(export_key(key, SIMPLEBLOB, kek), master_blob());

  const Key copy = duplicate(key);
  for (const Key* each : {&key, &copy}) {
    EXPECT_EQ(each->set(KP_PREHASH), S_OK);
    EXPECT_EQ(each->set(KP_PREHASH), NTE_FAIL);
    EXPECT_TRUE(key_is(*each, tls.bytes("master")));
  }
  EXPECT_EQ(key.word(KP_KEYLEN), 384u);
  EXPECT_EQ(export_error(key, SIMPLEBLOB, kek), NTE_BAD_KEY_STATE);
}

TEST_F(KeyExchange, KeyBlocksGiveEachSideItsKeysAndIv) {
  const Key master = known_master_key();
  master.set(KP_PREHASH);
  const ByteVector block = tls.bytes("key_block");
  for (const auto& [algorithm, size] : {std::pair{ALGID_KEY_BLOCK_144, 32}, {ALGID_KEY_BLOCK_208, 48}}) {
    const Hash hash = create_hash(context, algorithm, master);
    const auto secret = [&](size_t place) {
      const ByteVector part = slice(block, place * size, size);
      return size == 32 ? part : digest_of(context, part);
    };
    for (const size_t side : {0, 1}) {
      const DWORD flags = side ? CRYPT_SERVER : 0;
      EXPECT_TRUE(key_is(derive_key(hash, 0x6C03, flags), secret(side)));
      const Key write_key = derive_key(hash, 0x6C07, flags);
      EXPECT_TRUE(key_is(write_key, secret(2 + side)));
      EXPECT_EQ(write_key.get(KP_IV), slice(block, 4 * size + 8 * side, 8));
    }

    BYTE value[32];
    DWORD length = sizeof value;
    ULONG_PTR handle = 0;
    EXPECT_EQ(error_of(CPGetHashParam(context, hash, HP_HASHVAL, value, &length, 0)), NTE_BAD_TYPE);
    EXPECT_EQ(error_of(CPDeriveKey(context, ALGID_GOST_CIPHER, hash, 0, &handle)), NTE_BAD_ALGID);
    EXPECT_EQ(error_of(CPDuplicateHash(context, hash, nullptr, 0, &handle)), NTE_BAD_HASH);
  }
}

TEST_F(KeyExchange, ThePrfGivesExactlyTheBytesThatAreAskedFor) {
  const Key master = known_master_key();
  master.set(KP_PREHASH);
  const Hash prf = create_hash(context, CALG_TLS1PRF, master);
  const auto compute = [&](std::string_view label, Bytes seed, DWORD length) {
    prf.set_blob(HP_TLS1PRF_LABEL, text_bytes(label));
    prf.set_blob(HP_TLS1PRF_SEED, seed);
    const GuardedBytes out{ByteVector(length)};
    EXPECT_TRUE(CPGetHashParam(context, prf, HP_HASHVAL, out.bytes().data(), &length, 0));
    return to_vector(out.bytes());
  };
  EXPECT_EQ(compute("client finished", tls.bytes("handshake_hash"), 12), tls.bytes("client_finished"));
  for (const DWORD length : {0, 32, 33, 208}) {
    EXPECT_EQ(compute("key expansion", tls.bytes("server_random") + tls.bytes("client_random"), length),
              slice(tls.bytes("key_block"), 0, length));
  }
}

}  // namespace
