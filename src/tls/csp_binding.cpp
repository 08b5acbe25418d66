#include "tls/csp_binding.h"

#include "support/outside_library.h"
#include "support/registry.h"
#include "support/text.h"
#include "tls/cryptmem.h"

namespace {

using Operations = CspOperationTable;
using RegistryText = std::array<char, 256>;

constexpr DWORD NO_FLAGS = 0;

// Every operation but the acquisition takes the provider handle first.
template <class Entry, class... Arguments>
bool call(const CspBinding& binding, Entry Operations::*operation, Arguments... arguments) {
  return (binding.operations.*operation)(binding.provider, arguments...);
}

// An operation on a key or a hash.
template <class Object, class Entry, class... Arguments>
bool call_on(const Object& object, Entry Operations::*operation, Arguments... arguments) {
  if (!object) return fail(ERROR_INVALID_HANDLE);
  return call(object.binding(), operation, object.handle(), arguments...);
}

// An operation whose last argument receives a new handle.
template <class Object, class Entry, class... Arguments>
Object create(const CspBinding& binding, Entry Operations::*operation, Arguments... arguments) {
  ULONG_PTR handle = 0;
  return call(binding, operation, arguments..., &handle) ? Object(binding, handle) : Object();
}

DWORD length_of(Bytes bytes) { return static_cast<DWORD>(bytes.size()); }

// Has `bool fill(DWORD* length)` write into the room, which then shrinks to what was written.
template <class Fill>
bool fill_room(MutableBytes& room, Fill fill) {
  DWORD length = length_of(room);
  if (!fill(&length)) return false;
  if (length > room.size()) return fail(NTE_BAD_LEN);
  room = room.first(length);
  return true;
}

template <class Fill>
bool fill_exactly(MutableBytes room, Fill fill) {
  MutableBytes written = room;
  if (!fill_room(written, fill)) return false;
  if (written.size() != room.size()) return fail(NTE_BAD_LEN);
  return true;
}

bool acquire(CspBinding& binding, const char* provider_name, const char* container, DWORD flags) {
  HCRYPTPROV provider = 0;
  if (!tls_csp_load(binding, provider_name) ||
      !binding.operations.CPAcquireContext(&provider, container, flags, nullptr)) {
    return false;
  }
  binding.provider = provider;
  return true;
}

bool acquire_container(CspBinding& binding, const CRYPT_KEY_PROV_INFO& key) {
  if (!key.pwszProvName) return fail(NTE_PROV_DLL_NOT_FOUND);
  const CryptMemory<char> provider_name = tls_wide_to_ansi(key.pwszProvName);
  const CryptMemory<char> container =
      key.pwszContainerName ? tls_wide_to_ansi(key.pwszContainerName) : nullptr;
  if (!provider_name || (key.pwszContainerName && !container)) return false;

  binding.key_spec = key.dwKeySpec;
  // That flag is the certificate store's, not the provider's.
  const DWORD flags = key.dwFlags & ~DWORD{CERT_SET_KEY_PROV_HANDLE_PROP_ID};
  return acquire(binding, provider_name.get(), container.get(), flags);
}

}  // namespace

bool tls_csp_load(CspBinding& binding, const char* provider_name) {
  RegistryText key_path;
  RegistryText image_path;
  if (!text_format(key_path, "%s\\%s", PROVIDERS_KEY, provider_name)) return false;
  const RegistryKey key = registry_open(HKEY_LOCAL_MACHINE, key_path.data(), KEY_QUERY_VALUE);
  if (!key || !registry_get_text(key.get(), "Image Path", image_path)) return false;

  const HMODULE library = LoadLibraryA(image_path.data());
#define AND_BIND(name) &&extlib_bind(library, #name, binding.operations.name)
  return library CSP_OPERATIONS(AND_BIND);
#undef AND_BIND
}

bool tls_csp_acquire(CspBinding& binding, const CERT_CONTEXT* certificate) {
  if (!certificate) {
    binding.key_spec = AT_KEYEXCHANGE;
    return acquire(binding, PROVIDER_NAME, nullptr, CRYPT_VERIFYCONTEXT);
  }
  const auto key = cryptmem_fetch<CRYPT_KEY_PROV_INFO>([&](void* data, DWORD* size) {
    return CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, data, size);
  });
  return key && acquire_container(binding, *key);
}

void tls_csp_release_context(CspBinding& binding) {
  if (binding.provider) call(binding, &Operations::CPReleaseContext, NO_FLAGS);
  binding.provider = 0;
}

bool tls_csp_gen_random(const CspBinding& binding, MutableBytes random) {
  return call(binding, &Operations::CPGenRandom, length_of(random), random.data());
}

CspKey tls_csp_gen_key(const CspBinding& binding, ALG_ID algorithm, DWORD flags) {
  return create<CspKey>(binding, &Operations::CPGenKey, algorithm, flags);
}

CspKey tls_csp_get_user_key(const CspBinding& binding) {
  return create<CspKey>(binding, &Operations::CPGetUserKey, binding.key_spec);
}

CspKey tls_csp_derive_key(const CspHash& source, ALG_ID algorithm, DWORD flags) {
  if (!source) return {};
  return create<CspKey>(source.binding(), &Operations::CPDeriveKey, algorithm, source.handle(), flags);
}

CspKey tls_csp_import_key(const CspBinding& binding, Bytes blob, const CspKey& unwrapping_key) {
  return create<CspKey>(binding, &Operations::CPImportKey, blob.data(), length_of(blob),
                        unwrapping_key.handle(), NO_FLAGS);
}

bool tls_csp_export_key(const CspKey& key, const CspKey& wrapping_key, DWORD blob_type, MutableBytes& blob) {
  return fill_room(blob, [&](DWORD* length) {
    return call_on(key, &Operations::CPExportKey, wrapping_key.handle(), blob_type, NO_FLAGS, blob.data(),
                   length);
  });
}

bool tls_csp_get_key_param(const CspKey& key, DWORD parameter, MutableBytes& value) {
  return fill_room(value, [&](DWORD* length) {
    return call_on(key, &Operations::CPGetKeyParam, parameter, value.data(), length, NO_FLAGS);
  });
}

bool tls_csp_set_key_param(const CspKey& key, DWORD parameter, const void* value) {
  return call_on(key, &Operations::CPSetKeyParam, parameter, static_cast<const BYTE*>(value), NO_FLAGS);
}

bool tls_csp_encrypt(const CspKey& key, MutableBytes data) {
  return fill_exactly(data, [&](DWORD* length) {
    return call_on(key, &Operations::CPEncrypt, HCRYPTHASH{}, FALSE, NO_FLAGS, data.data(), length, *length);
  });
}

bool tls_csp_decrypt(const CspKey& key, MutableBytes data) {
  return fill_exactly(data, [&](DWORD* length) {
    return call_on(key, &Operations::CPDecrypt, HCRYPTHASH{}, FALSE, NO_FLAGS, data.data(), length);
  });
}

CspHash tls_csp_create_hash(const CspBinding& binding, ALG_ID algorithm) {
  return create<CspHash>(binding, &Operations::CPCreateHash, algorithm, HCRYPTKEY{}, NO_FLAGS);
}

CspHash tls_csp_create_hash(const CspKey& key, ALG_ID algorithm) {
  if (!key) return {};
  return create<CspHash>(key.binding(), &Operations::CPCreateHash, algorithm, key.handle(), NO_FLAGS);
}

CspHash tls_csp_duplicate_hash(const CspHash& hash) {
  if (!hash) return {};
  return create<CspHash>(hash.binding(), &Operations::CPDuplicateHash, hash.handle(), nullptr, NO_FLAGS);
}

bool tls_csp_hash_data(const CspHash& hash, Bytes data) {
  return call_on(hash, &Operations::CPHashData, data.data(), length_of(data), NO_FLAGS);
}

bool tls_csp_set_hash_param(const CspHash& hash, DWORD parameter, const void* value) {
  return call_on(hash, &Operations::CPSetHashParam, parameter, static_cast<const BYTE*>(value), NO_FLAGS);
}

bool tls_csp_get_hash_value(const CspHash& hash, MutableBytes value) {
  return fill_exactly(value, [&](DWORD* length) {
    return call_on(hash, &Operations::CPGetHashParam, DWORD{HP_HASHVAL}, value.data(), length, NO_FLAGS);
  });
}

bool tls_csp_sign_hash(const CspHash& hash, MutableBytes signature) {
  return hash && fill_exactly(signature, [&](DWORD* length) {
           return call_on(hash, &Operations::CPSignHash, hash.binding().key_spec, nullptr, NO_FLAGS,
                          signature.data(), length);
         });
}

bool tls_csp_verify_signature(const CspHash& hash, Bytes signature, const CspKey& public_key) {
  return call_on(hash, &Operations::CPVerifySignature, signature.data(), length_of(signature),
                 public_key.handle(), nullptr, NO_FLAGS);
}
