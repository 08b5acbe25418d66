// Owners for the crypto API's handles, and the few sequences of calls that every example needs.
// A function that fails throws std::runtime_error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "examples/common/steps.h"
#include "support/provider.h"

// Stands wherever the API takes the handle; put() stands where the API returns one.
template <auto Release>
class CryptHandle {
 public:
  CryptHandle() = default;
  CryptHandle(CryptHandle&& other) noexcept : handle_(other.release()) {}
  CryptHandle& operator=(CryptHandle other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~CryptHandle() { reset(); }

  operator ULONG_PTR() const { return handle_; }
  ULONG_PTR release() { return std::exchange(handle_, 0); }
  void reset() {
    if (handle_) Release(release());
  }
  ULONG_PTR* put() {
    reset();
    return &handle_;
  }

 private:
  ULONG_PTR handle_ = 0;
};

inline void context_release(HCRYPTPROV provider) { CryptReleaseContext(provider, 0); }

using CryptProvider = CryptHandle<context_release>;
using CryptKey = CryptHandle<CryptDestroyKey>;
using CryptHash = CryptHandle<CryptDestroyHash>;

using Blob = std::vector<uint8_t>;

// CryptAcquireContext. Without a container, pass CRYPT_VERIFYCONTEXT.
CryptProvider context_acquire(const char* container, DWORD flags, const char* provider = PROVIDER_NAME);

// A new, empty key container that is deleted at the end of the scope. Its name is the label and a random
// number, so an example never touches a container of the user's.
class TemporaryContainer {
 public:
  explicit TemporaryContainer(const std::string& label);
  TemporaryContainer(const TemporaryContainer&) = delete;
  ~TemporaryContainer();

  const char* name() const { return name_.c_str(); }

 private:
  std::string name_;
};

// The GOST R 34.11-94 hash of the data, still open.
CryptHash hash_of(HCRYPTPROV provider, std::span<const uint8_t> data);

CryptKey key_generate(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags = 0);
Blob key_to_blob(HCRYPTKEY key, DWORD blob_type, HCRYPTKEY wrapping_key = 0);
CryptKey key_from_blob(HCRYPTPROV provider, const Blob& blob, HCRYPTKEY unwrapping_key = 0);

// Runs `BOOL call(BYTE* data, DWORD* length)` twice: for the size of its result, then for the result.
template <class Call>
Blob blob_fetch(const char* name, Call call) {
  DWORD length = 0;
  check(call(nullptr, &length), name);
  Blob blob(length);
  check(call(blob.data(), &length), name);
  blob.resize(length);
  return blob;
}

inline DWORD size_of(std::span<const uint8_t> data) { return static_cast<DWORD>(data.size()); }
