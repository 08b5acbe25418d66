// What the kernel's tests have in common.
#pragma once

#include <gtest/gtest.h>

#include "kernel/context.h"
#include "kernel/handle_table.h"
#include "tests/support/operations.h"

inline const ByteVector SOME_KEY = pattern(GOST_KEY_SIZE);
inline const ByteVector SOME_IV = from_hex("0102030405060708");

inline ByteVector slice(Bytes bytes, size_t offset, size_t count) {
  return to_vector(bytes.subspan(offset, count));
}

inline ByteVector digest_of(HCRYPTPROV provider, Bytes data, ALG_ID algorithm = ALGID_GOST_HASH) {
  return hash_more(create_hash(provider, algorithm), data).get(HP_HASHVAL);
}

// Whether a session key or master key consists of these bytes.
inline bool key_is(const Key& key, Bytes expected) {
  const Hash hash = create_hash(key.provider(), CALG_SHA1);
  return CPHashSessionKey(key.provider(), hash, key, 0) &&
         hash.get(HP_HASHVAL) == digest_of(key.provider(), expected, CALG_SHA1);
}

inline Key wrapping_key(HCRYPTPROV provider, Bytes key = SOME_KEY, Bytes ukm = SOME_IV) {
  Key kek = plant_key(provider, key);
  EXPECT_EQ(kek.set_word(KP_ALGID, ALGID_WRAP_PLAIN), S_OK);
  EXPECT_EQ(kek.set(KP_IV, ukm.data()), S_OK);
  return kek;
}

// A master key that has both randoms.
inline Key master_key(HCRYPTPROV provider) {
  Key key = generate_key(provider, CALG_TLS1_MASTER);
  EXPECT_EQ(key.set(KP_CLIENT_RANDOM, SOME_KEY.data()), S_OK);
  EXPECT_EQ(key.set(KP_SERVER_RANDOM, SOME_KEY.data()), S_OK);
  return key;
}

// The codes of operations that are expected to fail.
inline HRESULT generate_error(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags = 0) {
  HCRYPTKEY key = 0;
  return error_of(CPGenKey(provider, algorithm, flags, &key));
}

inline HRESULT create_hash_error(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key = 0) {
  HCRYPTHASH hash = 0;
  return error_of(CPCreateHash(provider, algorithm, key, 0, &hash));
}

inline HRESULT export_error(const Key& key, DWORD blob_type, HCRYPTKEY kek = 0) {
  BYTE blob[512];
  DWORD length = sizeof blob;
  return error_of(CPExportKey(key.provider(), key, kek, blob_type, 0, blob, &length));
}

// The blob ends right before a page without access.
inline HRESULT import_error(HCRYPTPROV provider, Bytes blob, HCRYPTKEY kek = 0) {
  const GuardedBytes guarded(blob);
  HCRYPTKEY key = 0;
  return error_of(
      CPImportKey(provider, guarded.bytes().data(), static_cast<DWORD>(blob.size()), kek, 0, &key));
}

// The records behind handles, for tests that damage them or must know a secret.
inline ProviderContext& record_of(HCRYPTPROV provider) {
  return *static_cast<ProviderContext*>(kernel_handle_lookup(provider, nullptr));
}

inline KeyObject& record_of(const Key& key) {
  return *static_cast<KeyObject*>(kernel_handle_lookup(key, &record_of(key.provider())));
}

// Scrambles a buffer for a scope. Its checksum skips words, so a single flipped bit might pass, and the same
// change in all four tables of an S-box would cancel out.
class Damage {
 public:
  explicit Damage(const SecureBuffer& buffer) : bytes_(buffer.data, buffer.length) { toggle(); }
  Damage(const Damage&) = delete;
  ~Damage() { toggle(); }

 private:
  void toggle() const {
    const ByteVector noise = pattern(bytes_.size());
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] ^= noise[i];
  }

  MutableBytes bytes_;
};
