#include "examples/common/crypto.h"

CryptProvider context_acquire(const char* container, DWORD flags, const char* provider) {
  CryptProvider context;
  check(CryptAcquireContextA(context.put(), container, provider, PROVIDER_TYPE, flags),
        "CryptAcquireContext");
  return context;
}

TemporaryContainer::TemporaryContainer(const std::string& label) {
  uint32_t number = 0;
  check(CryptGenRandom(context_acquire(nullptr, CRYPT_VERIFYCONTEXT), sizeof number,
                       reinterpret_cast<BYTE*>(&number)),
        "CryptGenRandom");
  name_ = label + "-" + std::to_string(number);
  context_acquire(name(), CRYPT_NEWKEYSET);
}

TemporaryContainer::~TemporaryContainer() {
  HCRYPTPROV none = 0;
  CryptAcquireContextA(&none, name(), PROVIDER_NAME, PROVIDER_TYPE, CRYPT_DELETEKEYSET);
}

CryptHash hash_of(HCRYPTPROV provider, std::span<const uint8_t> data) {
  CryptHash hash;
  check(CryptCreateHash(provider, ALGID_GOST_HASH, 0, 0, hash.put()), "CryptCreateHash");
  if (!data.empty()) check(CryptHashData(hash, data.data(), size_of(data), 0), "CryptHashData");
  return hash;
}

CryptKey key_generate(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags) {
  CryptKey key;
  check(CryptGenKey(provider, algorithm, flags, key.put()), "CryptGenKey");
  return key;
}

Blob key_to_blob(HCRYPTKEY key, DWORD blob_type, HCRYPTKEY wrapping_key) {
  return blob_fetch("CryptExportKey", [&](BYTE* data, DWORD* length) {
    return CryptExportKey(key, wrapping_key, blob_type, 0, data, length);
  });
}

CryptKey key_from_blob(HCRYPTPROV provider, const Blob& blob, HCRYPTKEY unwrapping_key) {
  CryptKey key;
  check(CryptImportKey(provider, blob.data(), size_of(blob), unwrapping_key, 0, key.put()), "CryptImportKey");
  return key;
}
