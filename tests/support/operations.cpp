#include "tests/support/operations.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kernel/host.h"
#include "tests/support/inprocess.h"
#include "tests/support/reference.h"

namespace {

std::atomic<int> service_exits;
std::atomic<DWORD> caller = GetCurrentProcessId();

void succeed(BOOL succeeded, const char* operation) {
  if (succeeded) return;
  char text[80];
  std::snprintf(text, sizeof text, "%s failed with 0x%08lX", operation, GetLastError());
  throw std::runtime_error(text);
}

DWORD length_of(Bytes data) { return static_cast<DWORD>(data.size()); }

// Calls an operation whose last argument receives a new handle.
template <class Object, class Create, class... Arguments>
Object created(const char* name, Create create, HCRYPTPROV provider, Arguments... arguments) {
  ULONG_PTR handle = 0;
  succeed(create(provider, arguments..., &handle), name);
  return {provider, handle};
}

// Even for no data there is a buffer, because a missing one asks for the size.
ByteVector buffer_with(Bytes data) {
  ByteVector buffer = to_vector(data);
  buffer.reserve(1);
  return buffer;
}

// The value that a GOST signature signs: the hash value, changed by the digest of the description.
ByteVector signed_value(const Hash& hash, const wchar_t* description) {
  ByteVector value = hash.get(HP_HASHVAL);
  if (!description || !*description) return value;
  const Hash of_description = create_hash(hash.provider());
  of_description.set(HP_OWN_PARAM_SET, hash.text(HP_OWN_PARAM_SET).c_str());
  const auto* characters = reinterpret_cast<const uint8_t*>(description);
  hash_more(of_description, Bytes(characters, wcslen(description) * sizeof(wchar_t)));
  const ByteVector digest = of_description.get(HP_HASHVAL);
  for (size_t i = 0; i < value.size(); ++i) value[i] ^= digest[i];
  return value;
}

// Our verification would pass any mistake that it shares with our signing; the reference knows neither.
void expect_sound(const Hash& hash, DWORD key_spec, const wchar_t* description, Bytes signature) {
  if (hash.word(HP_ALGID) != ALGID_GOST_HASH) return;  // a SHA-1 hash gets random bytes
  const Key pair = user_key(hash.provider(), key_spec);
  const ReferenceDomain domain = reference_domain(pair.text(KP_KEY_PARAM_SET));
  const ByteVector y = to_vector(Bytes(export_key(pair, PUBLICKEYBLOB)).last(domain.p.size()));
  EXPECT_TRUE(reference_gost94_valid(domain, y, signed_value(hash, description), signature))
      << "a signature that only we accept: " << to_hex(signature);
}

}  // namespace

void ServiceExit() { ++service_exits; }

int service_exit_count() { return service_exits; }

DWORD ServiceCaller() { return caller; }

ActingFor::ActingFor(DWORD acting_for) : previous_(caller.exchange(acting_for)) {}
ActingFor::~ActingFor() { caller = previous_; }

void kernel_host_start() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_companions();
    kernel_global_lock_init();
  });
}

void provoke_fatal_stop() {
  kernel_host_start();
  const GuardedBytes nothing({});
  acquisition_error(reinterpret_cast<const char*>(nothing.bytes().data()), 0);
}

ByteVector fetch(const std::function<BOOL(BYTE*, DWORD*)>& call) {
  DWORD length = 0;
  succeed(call(nullptr, &length), "asking for a size");
  ByteVector result(length);
  succeed(call(result.data(), &length), "asking for a result");
  result.resize(length);
  return result;
}

Context::Context(const char* container, DWORD flags) {
  kernel_host_start();
  succeed(CPAcquireContext(&handle_, container, flags, nullptr), "CPAcquireContext");
}

Context::~Context() {
  const LastErrorKeeper keep;
  if (handle_) CPReleaseContext(handle_, 0);
}

ByteVector Context::get(DWORD parameter) const {
  return fetch(
      [&](BYTE* data, DWORD* length) { return CPGetProvParam(handle_, parameter, data, length, 0); });
}

std::string Context::text(DWORD parameter) const {
  return reinterpret_cast<const char*>(get(parameter).data());
}

DWORD Context::word(DWORD parameter) const { return load_le32(get(parameter).data()); }

void Context::set(DWORD parameter, const std::string& text) const {
  succeed(CPSetProvParam(handle_, parameter, text_bytes(text).data(), 0), "CPSetProvParam");
}

HRESULT acquisition_error(const char* container, DWORD flags) {
  kernel_host_start();
  HCRYPTPROV provider = 0;
  const HRESULT code = error_of(CPAcquireContext(&provider, container, flags, nullptr));
  if (provider) CPReleaseContext(provider, 0);
  return code;
}

Key generate_key(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags) {
  return created<Key>("CPGenKey", CPGenKey, provider, algorithm, flags);
}

Key user_key(HCRYPTPROV provider, DWORD key_spec) {
  return created<Key>("CPGetUserKey", CPGetUserKey, provider, key_spec);
}

Key derive_key(const Hash& hash, ALG_ID algorithm, DWORD flags) {
  return created<Key>("CPDeriveKey", CPDeriveKey, hash.provider(), algorithm, HCRYPTHASH{hash}, flags);
}

Key plant_key(HCRYPTPROV provider, Bytes key) {
  const Hash hash = create_hash(provider);
  succeed(key.size() == GOST_KEY_SIZE && hash.set(HP_HASHVAL, key.data()) == S_OK, "planting a key");
  return derive_key(hash, ALGID_GOST_CIPHER, CRYPT_EXPORTABLE);
}

Key duplicate(const Key& key) {
  return created<Key>("CPDuplicateKey", CPDuplicateKey, key.provider(), HCRYPTKEY{key}, nullptr, DWORD{0});
}

ByteVector export_key(const Key& key, DWORD blob_type, HCRYPTKEY wrapping_key) {
  return fetch([&](BYTE* data, DWORD* length) {
    return CPExportKey(key.provider(), key, wrapping_key, blob_type, 0, data, length);
  });
}

Key import_key(HCRYPTPROV provider, Bytes blob, HCRYPTKEY unwrapping_key, DWORD flags) {
  return created<Key>("CPImportKey", CPImportKey, provider, blob.data(), length_of(blob), unwrapping_key,
                      flags);
}

Hash create_hash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key) {
  return created<Hash>("CPCreateHash", CPCreateHash, provider, algorithm, key, DWORD{0});
}

const Hash& hash_more(const Hash& hash, Bytes data) {
  succeed(CPHashData(hash.provider(), hash, data.data(), length_of(data), 0), "CPHashData");
  return hash;
}

Hash duplicate(const Hash& hash) {
  return created<Hash>("CPDuplicateHash", CPDuplicateHash, hash.provider(), HCRYPTHASH{hash}, nullptr,
                       DWORD{0});
}

ByteVector encrypt(const Key& key, Bytes data, bool final, HCRYPTHASH hash) {
  ByteVector buffer = buffer_with(data);
  DWORD length = length_of(data);
  succeed(CPEncrypt(key.provider(), key, hash, final, 0, buffer.data(), &length, length), "CPEncrypt");
  return buffer;
}

ByteVector decrypt(const Key& key, Bytes data, bool final, HCRYPTHASH hash) {
  ByteVector buffer = buffer_with(data);
  DWORD length = length_of(data);
  succeed(CPDecrypt(key.provider(), key, hash, final, 0, buffer.data(), &length), "CPDecrypt");
  return buffer;
}

ByteVector sign(const Hash& hash, DWORD key_spec, const wchar_t* description) {
  const ByteVector signature = fetch([&](BYTE* data, DWORD* length) {
    return CPSignHash(hash.provider(), hash, key_spec, description, 0, data, length);
  });
  expect_sound(hash, key_spec, description, signature);
  return signature;
}

HRESULT verify(const Hash& hash, Bytes signature, HCRYPTKEY public_key, const wchar_t* description) {
  return error_of(CPVerifySignature(hash.provider(), hash, signature.data(), length_of(signature), public_key,
                                    description, 0));
}
