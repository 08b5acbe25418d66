// The binding to the provider library, through which all of the engine's cryptography goes. The package
// calls the provider's operations itself, not through the platform's crypto API.
//
// A function that fails returns false or an empty owner, with the provider's code in the last error.
#pragma once

#include <utility>

#include "support/bytes.h"
#include "support/provider_operations.h"

struct CspBinding {
  HCRYPTPROV provider;  // 0 unless a context was acquired
  CspOperationTable operations;
  DWORD key_spec;
};

// Owns a key or a hash in a binding's provider context. The binding must outlive it.
template <auto Destroy>
class CspObject {
 public:
  CspObject() = default;
  CspObject(const CspBinding& binding, ULONG_PTR handle) : binding_(&binding), handle_(handle) {}
  CspObject(CspObject&& other) noexcept
      : binding_(other.binding_), handle_(std::exchange(other.handle_, 0)) {}
  CspObject& operator=(CspObject other) noexcept {
    std::swap(binding_, other.binding_);
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~CspObject() {
    if (handle_) (binding_->operations.*Destroy)(binding_->provider, handle_);
  }

  explicit operator bool() const { return handle_ != 0; }
  ULONG_PTR handle() const { return handle_; }
  const CspBinding& binding() const { return *binding_; }

 private:
  const CspBinding* binding_ = nullptr;
  ULONG_PTR handle_ = 0;
};

using CspKey = CspObject<&CspOperationTable::CPDestroyKey>;
using CspHash = CspObject<&CspOperationTable::CPDestroyHash>;

// The platform's records point at what they only read without saying const.
inline CRYPT_DATA_BLOB tls_counted(Bytes bytes) {
  return {static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

// Loads the library that the platform has registered for the provider, for good, and binds all 25 names.
bool tls_csp_load(CspBinding& binding, const char* provider_name);

// Loads the provider of the certificate's key and opens its container. Without a certificate it is a
// verification-only context of this system's provider.
bool tls_csp_acquire(CspBinding& binding, const CERT_CONTEXT* certificate);
void tls_csp_release_context(CspBinding& binding);

bool tls_csp_gen_random(const CspBinding& binding, MutableBytes random);

CspKey tls_csp_gen_key(const CspBinding& binding, ALG_ID algorithm, DWORD flags);
CspKey tls_csp_get_user_key(const CspBinding& binding);
CspKey tls_csp_derive_key(const CspHash& source, ALG_ID algorithm, DWORD flags);
// For these two, the other key may be an empty one.
CspKey tls_csp_import_key(const CspBinding& binding, Bytes blob, const CspKey& unwrapping_key);
bool tls_csp_export_key(const CspKey& key, const CspKey& wrapping_key, DWORD blob_type, MutableBytes& blob);

// `value` is the room for the parameter, and shrinks to its length. So does `blob` above.
bool tls_csp_get_key_param(const CspKey& key, DWORD parameter, MutableBytes& value);
bool tls_csp_set_key_param(const CspKey& key, DWORD parameter, const void* value);

// The next piece of the key's stream, in place. A provider that changes the length fails.
bool tls_csp_encrypt(const CspKey& key, MutableBytes data);
bool tls_csp_decrypt(const CspKey& key, MutableBytes data);

CspHash tls_csp_create_hash(const CspBinding& binding, ALG_ID algorithm);
CspHash tls_csp_create_hash(const CspKey& key, ALG_ID algorithm);
CspHash tls_csp_duplicate_hash(const CspHash& hash);
bool tls_csp_hash_data(const CspHash& hash, Bytes data);
bool tls_csp_set_hash_param(const CspHash& hash, DWORD parameter, const void* value);

// These two fail unless the result has exactly the length of its room.
bool tls_csp_get_hash_value(const CspHash& hash, MutableBytes value);
bool tls_csp_sign_hash(const CspHash& hash, MutableBytes signature);

bool tls_csp_verify_signature(const CspHash& hash, Bytes signature, const CspKey& public_key);
