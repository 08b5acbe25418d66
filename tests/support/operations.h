// Calling the 25 operations in the test's own process. Link kernel_host, which brings the companions.
// A test with containers wants a ScratchMedia. A function that fails throws std::runtime_error with the
// operation's code.
#pragma once

#include <functional>
#include <utility>

#include "support/provider_operations.h"
#include "tests/support/data.h"

// Does what a host does before the first operation, and register_companions. Only the first call counts, and
// a Context makes it.
void kernel_host_start();

// How often the kernel has called ServiceExit, which returns here as it does on Windows 9x.
int service_exit_count();

// To the end of the scope, contexts are acquired for this process, as the key service's host would name it.
// Outside one they are this process's own.
class ActingFor {
 public:
  explicit ActingFor(DWORD caller);
  ActingFor(const ActingFor&) = delete;
  ActingFor& operator=(const ActingFor&) = delete;
  ~ActingFor();

 private:
  DWORD previous_;
};

// Makes an operation fault, so that the kernel stops if there is one.
void provoke_fatal_stop();

// EXPECT_EQ(error_of(CPDestroyKey(context, 0)), NTE_BAD_KEY); S_OK for a success.
inline HRESULT error_of(BOOL succeeded) { return succeeded ? S_OK : static_cast<HRESULT>(GetLastError()); }

// The result of `BOOL call(BYTE* data, DWORD* length)`, asked first for its size.
ByteVector fetch(const std::function<BOOL(BYTE*, DWORD*)>& call);

// Stands wherever an operation takes a provider handle.
class Context {
 public:
  // Verification-only.
  Context() : Context(nullptr, CRYPT_VERIFYCONTEXT) {}
  explicit Context(const char* container, DWORD flags = 0);
  Context(Context&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  ~Context();

  operator HCRYPTPROV() const { return handle_; }

  ByteVector get(DWORD parameter) const;
  // Up to the first zero.
  std::string text(DWORD parameter) const;
  DWORD word(DWORD parameter) const;
  void set(DWORD parameter, const std::string& text) const;

 private:
  HCRYPTPROV handle_ = 0;
};

// The code with which an acquisition fails, or S_OK; a context that it makes is released.
HRESULT acquisition_error(const char* container, DWORD flags);

// Owns a key or a hash, and stands wherever an operation takes its handle.
template <auto Destroy, auto Get, auto Set>
class ContextObject {
 public:
  ContextObject(HCRYPTPROV provider, ULONG_PTR handle) : provider_(provider), handle_(handle) {}
  ContextObject(ContextObject&& other) noexcept
      : provider_(other.provider_), handle_(std::exchange(other.handle_, 0)) {}
  ~ContextObject() {
    const LastErrorKeeper keep;
    if (handle_) Destroy(provider_, handle_);
  }

  operator ULONG_PTR() const { return handle_; }
  HCRYPTPROV provider() const { return provider_; }
  ULONG_PTR release() { return std::exchange(handle_, 0); }

  ByteVector get(DWORD parameter) const {
    return fetch(
        [&](BYTE* data, DWORD* length) { return Get(provider_, handle_, parameter, data, length, 0); });
  }
  std::string text(DWORD parameter) const { return reinterpret_cast<const char*>(get(parameter).data()); }
  DWORD word(DWORD parameter) const { return load_le32(get(parameter).data()); }

  // These return the operation's code instead of throwing.
  HRESULT set(DWORD parameter, const void* data = nullptr) const {
    return error_of(Set(provider_, handle_, parameter, static_cast<const BYTE*>(data), 0));
  }
  HRESULT set_word(DWORD parameter, DWORD word) const { return set(parameter, &word); }
  // As a CRYPT_DATA_BLOB.
  HRESULT set_blob(DWORD parameter, Bytes contents) const {
    const CRYPT_DATA_BLOB blob = {static_cast<DWORD>(contents.size()), const_cast<BYTE*>(contents.data())};
    return set(parameter, &blob);
  }

 private:
  HCRYPTPROV provider_;
  ULONG_PTR handle_;
};

using Key = ContextObject<CPDestroyKey, CPGetKeyParam, CPSetKeyParam>;
using Hash = ContextObject<CPDestroyHash, CPGetHashParam, CPSetHashParam>;

Key generate_key(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags = 0);
Key user_key(HCRYPTPROV provider, DWORD key_spec);
Key derive_key(const Hash& hash, ALG_ID algorithm = ALGID_GOST_CIPHER, DWORD flags = 0);
// An exportable session key of these 32 bytes.
Key plant_key(HCRYPTPROV provider, Bytes key);
Key duplicate(const Key& key);

ByteVector export_key(const Key& key, DWORD blob_type, HCRYPTKEY wrapping_key = 0);
Key import_key(HCRYPTPROV provider, Bytes blob, HCRYPTKEY unwrapping_key = 0, DWORD flags = 0);

Hash create_hash(HCRYPTPROV provider, ALG_ID algorithm = ALGID_GOST_HASH, HCRYPTKEY key = 0);
// Returns the hash, so that hash_more(create_hash(context), data).get(HP_HASHVAL) is a digest.
const Hash& hash_more(const Hash& hash, Bytes data);
Hash duplicate(const Hash& hash);

ByteVector encrypt(const Key& key, Bytes data, bool final = true, HCRYPTHASH hash = 0);
ByteVector decrypt(const Key& key, Bytes data, bool final = true, HCRYPTHASH hash = 0);

ByteVector sign(const Hash& hash, DWORD key_spec, const wchar_t* description = nullptr);
// The operation's code.
HRESULT verify(const Hash& hash, Bytes signature, HCRYPTKEY public_key, const wchar_t* description = nullptr);
