// What the kernel's work with keys leaves behind: after each operation, no word of a secret of any key or
// hash is found in a heap or on the dead stack, nor the secret under the pads of the keyed hash.
#include <deque>

#include "kernel/hash_object.h"
#include "kernel/key_derivation.h"
#include "kernel/master_key.h"
#include "kernel/prf.h"
#include "tests/kernel/keys.h"
#include "tests/support/residue_search.h"

namespace {

constexpr DWORD BOTH_PADS = HASH_KEY_INNER_PAD | HASH_KEY_OUTER_PAD;
constexpr std::array<uint8_t, 4> PADS = {0, HMAC_INNER_PAD, HMAC_OUTER_PAD, HMAC_INNER_PAD ^ HMAC_OUTER_PAD};

ByteVector padded(Bytes inverted_secret, uint8_t pad) {
  ByteVector copy = to_vector(inverted_secret);
  prf_apply_pad(copy, pad);
  return copy;
}

class KeyResidue : public testing::Test {
 protected:
  KeyResidue() {
    EXPECT_EQ(kek.set_word(KP_ALGID, ALGID_WRAP_PLAIN), S_OK);
    EXPECT_EQ(kek.set(KP_IV, SOME_IV.data()), S_OK);
  }

  // Of every secret that a key or hash that the test holds has now, and of those that the work made and kept.
  void expect_none(const std::string& name, const std::function<void()>& work) {
    run_and_keep_stack(work);
    std::vector<ByteVector> secrets;
    std::vector<Bytes> homes;
    const auto watch = [&](const MaskedSecret* secret) {
      if (!secret) return;
      const ByteVector clear = inverted(*secret);
      if (secret->size() > MASKED_PREFIX_SIZE) {
        secrets.push_back(clear);
        homes.push_back(secret->value->bytes());
        return;
      }
      // The keyed hash pads a key of its block's size.
      for (const uint8_t pad : PADS) secrets.push_back(padded(clear, pad));
    };
    std::vector<const KeyObject*> objects;
    for (const Key* each : keys()) objects.push_back(&record_of(*each));
    for (const OwnedKey& each : unlinked_keys) objects.push_back(each.get());
    for (const KeyObject* each : objects) {
      const KeyObject& object = *each;
      if (const auto* session = std::get_if<SessionKey>(&object.part)) {
        watch(session->cipher->key_as_set.get());
        watch(session->cipher->key_in_use.get());
      } else if (const auto* premaster = std::get_if<MasterKey>(&object.part)) {
        watch(premaster->secret.get());
      } else {
        watch(std::get<KeyPair>(object.part).private_value.get());
      }
    }
    for (const Hash& hash : kept_hashes) {
      const HashObject& object = hash_record(hash);
      if (const auto* prf = std::get_if<PrfHash>(&object.state)) watch(prf->secret.get());
      // The keys' IVs at its end are the keys' own, and lie in clear where the keys do.
      if (const auto* block = std::get_if<KeyBlockHash>(&object.state)) {
        const ByteVector clear = inverted(*block->block);
        secrets.push_back(to_vector(Bytes(clear).first(clear.size() - 2 * KEY_BLOCK_IV_SIZE)));
        homes.push_back(block->block->value->bytes());
      }
    }
    for (const SecretBlock& output : outputs) {
      ByteVector clear = to_vector(output.bytes());
      for (uint8_t& byte : clear) byte = static_cast<uint8_t>(~byte);
      secrets.push_back(clear);
      homes.push_back(output.bytes());
    }
    for (const ByteVector& secret : secrets) expect_left_nowhere(name, secret, homes);
  }

  std::vector<const Key*> keys() const {
    std::vector<const Key*> all = {&key, &kek, &master};
    for (const Key& each : kept_keys) all.push_back(&each);
    return all;
  }

  HashObject& hash_record(const Hash& hash) const {
    return *static_cast<HashObject*>(kernel_handle_lookup(hash, &record_of(provider)));
  }

  const Key& keep(Key made) { return kept_keys.emplace_back(std::move(made)); }
  const Hash& keep(Hash made) { return kept_hashes.emplace_back(std::move(made)); }

  const Context provider;
  const Key key = generate_key(provider, ALGID_GOST_CIPHER, CRYPT_EXPORTABLE);
  const Key kek = generate_key(provider, ALGID_GOST_CIPHER);
  const Key master = master_key(provider);
  std::deque<Key> kept_keys;
  std::deque<Hash> kept_hashes;
  std::vector<OwnedKey> unlinked_keys;  // made without the operation around
  std::vector<SecretBlock> outputs;     // secrets that are their caller's, in clear
};

TEST_F(KeyResidue, HashingAKeyAndDerivingOneLeaveNone) {
  const auto hash_key = [&](const Key& which, DWORD flags) {
    return [&, flags] {
      const Hash hash = create_hash(provider);
      EXPECT_TRUE(CPHashSessionKey(provider, hash, which, flags));
    };
  };
  const std::vector<std::pair<std::string, std::function<void()>>> works = {
      {"hashing a session key", hash_key(key, 0)},
      {"hashing it under both pads", hash_key(key, BOTH_PADS)},
      {"hashing a premaster secret", hash_key(master, HASH_KEY_INNER_PAD)},
      {"hashing into a finished hash",
       [&] {
         const Hash hash = create_hash(provider);
         hash.get(HP_HASHVAL);
         EXPECT_FALSE(CPHashSessionKey(provider, hash, key, 0));
       }},
      {"a key from a hash",
       [&] {
         const Hash hash = create_hash(provider);
         EXPECT_TRUE(CPHashSessionKey(provider, hash, key, 0));
         keep(derive_key(hash));
       }},
      // Straight, for the frames that the operation's way out would put over what it left.
      {"a key from a MAC itself",
       [&] {
         const Hash mac = create_hash(provider, ALGID_GOST_MAC, key);
         hash_more(mac, pattern(3000));
         unlinked_keys.push_back(sesskey_derive(record_of(provider), ALGID_GOST_CIPHER, hash_record(mac), 0));
       }},
      {"a key from a MAC",
       [&] {
         const Hash mac = create_hash(provider, ALGID_GOST_MAC, key);
         hash_more(mac, pattern(3000));
         keep(derive_key(mac));
       }},
  };
  for (const auto& [name, work] : works) expect_none(name, work);
}

TEST_F(KeyResidue, TheTlsKeyScheduleLeavesNone) {
  const std::vector<std::pair<std::string, std::function<void()>>> works = {
      {"the master secret", [&] { EXPECT_EQ(keep(duplicate(master)).set(KP_PREHASH), S_OK); }},
      {"a second derivation, which fails", [&] { EXPECT_EQ(kept_keys.back().set(KP_PREHASH), NTE_FAIL); }},
      {"hashing the master secret",
       [&] {
         const Hash hash = create_hash(provider);
         EXPECT_TRUE(CPHashSessionKey(provider, hash, kept_keys.back(), 0));
       }},
      // Straight, for the frames that the operation's way out would put over what it left.
      {"the PRF itself",
       [&] {
         const auto& premaster = std::get<MasterKey>(record_of(master).part);
         const std::array<Bytes, 1> seed = {SOME_IV};
         const SecretBlock& output = outputs.emplace_back(MASTER_SECRET_SIZE);
         EXPECT_TRUE(
             prf_compute(context_hash_set(record_of(provider)), *premaster.secret, seed, output.bytes()));
       }},
      {"the PRF",
       [&] {
         const Hash& prf = keep(create_hash(provider, CALG_TLS1PRF, kept_keys.front()));
         prf.set_blob(HP_TLS1PRF_LABEL, text_bytes("client finished"));
         prf.set_blob(HP_TLS1PRF_SEED, pattern(36));
         prf.get(HP_HASHVAL);
       }},
  };
  for (const auto& [name, work] : works) expect_none(name, work);

  for (const ALG_ID block : {ALGID_KEY_BLOCK_144, ALGID_KEY_BLOCK_208}) {
    // Of a master secret of its own: the shorter block of one begins the longer.
    const Key& secret = keep(master_key(provider));
    EXPECT_EQ(secret.set(KP_PREHASH), S_OK);
    expect_none("a key block", [&] { keep(create_hash(provider, block, secret)); });
    const Hash& made = kept_hashes.back();
    for (const ALG_ID each : {ALGID_TLS_WRITE_KEY, ALGID_TLS_MAC_KEY}) {
      for (const DWORD side : {DWORD{0}, DWORD{CRYPT_SERVER}}) {
        expect_none("a key from a key block", [&] { keep(derive_key(made, each, side)); });
      }
    }
    expect_none("a key of no kind from a key block", [&] {
      HCRYPTKEY handle = 0;
      EXPECT_FALSE(CPDeriveKey(provider, ALGID_GOST_CIPHER, made, 0, &handle));
    });
  }
}

TEST_F(KeyResidue, WrappingAndUnwrappingLeaveNone) {
  ByteVector blob;
  ByteVector master_blob;
  ByteVector pair_blob;
  const Key& pair = keep(generate_key(provider, ALGID_EPHEMERAL_EXCHANGE, CRYPT_EXPORTABLE));
  const std::vector<std::pair<std::string, std::function<void()>>> works = {
      {"exporting a session key", [&] { blob = export_key(key, SIMPLEBLOB, kek); }},
      {"importing it", [&] { keep(import_key(provider, blob, kek)); }},
      {"importing it with a wrong MAC",
       [&] {
         ByteVector altered = blob;
         altered[GOST_KEY_SIZE + 20] ^= 1;
         EXPECT_EQ(import_error(provider, altered, kek), NTE_BAD_DATA);
       }},
      {"exporting a premaster secret", [&] { master_blob = export_key(master, SIMPLEBLOB, kek); }},
      {"importing it", [&] { keep(import_key(provider, master_blob, kek)); }},
      {"exporting a private key", [&] { pair_blob = export_key(pair, PRIVATEKEYBLOB, kek); }},
      {"importing it", [&] { keep(import_key(provider, pair_blob, kek)); }},
      {"agreement", [&] { keep(import_key(provider, export_key(kept_keys.back(), PUBLICKEYBLOB), pair)); }},
      {"duplicating a key", [&] { keep(duplicate(key)); }},
      {"encrypting and hashing across meshing",
       [&] {
         const Hash mac = create_hash(provider, ALGID_GOST_MAC, key);
         decrypt(key, encrypt(key, pattern(3000), true, mac));
       }},
  };
  for (const auto& [name, work] : works) expect_none(name, work);
}

}  // namespace
