// The operations on keys, hashes and data, each as one call to the key service.
#include "companions/nvcsp/calls.h"

namespace {

// Where the wire has no room for "no data", no data of length zero travels as an empty array.
template <class Call>
bool forward_in_place(BYTE* data, const DWORD* length, Call call) {
  if (!length || (!data && *length != 0)) return fail(ERROR_INVALID_PARAMETER);
  BYTE nothing = 0;
  return forward([&] { return call(data ? data : &nothing); });
}

}  // namespace

BOOL WINAPI CPGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
  return forward_creation(
      key, [&](RpcKey* made) { return rpc_gen_key(context_of(provider), algorithm, flags, made); });
}

BOOL WINAPI CPDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key) {
  return forward_creation(key, [&](RpcKey* made) {
    return rpc_derive_key(context_of(provider), algorithm, wire_handle(hash), flags, made);
  });
}

BOOL WINAPI CPGetUserKey(HCRYPTPROV provider, DWORD key_spec, HCRYPTKEY* key) {
  return forward_creation(
      key, [&](RpcKey* made) { return rpc_get_user_key(context_of(provider), key_spec, made); });
}

BOOL WINAPI CPDuplicateKey(HCRYPTPROV provider, HCRYPTKEY key, DWORD* /*reserved*/, DWORD flags,
                           HCRYPTKEY* copy) {
  return forward_creation(copy, [&](RpcKey* made) {
    return rpc_duplicate_key(context_of(provider), wire_handle(key), nullptr, flags, made);
  });
}

BOOL WINAPI CPDestroyKey(HCRYPTPROV provider, HCRYPTKEY key) {
  return forward([&] { return rpc_destroy_key(context_of(provider), wire_handle(key)); });
}

BOOL WINAPI CPExportKey(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTKEY wrapping_key, DWORD blob_type,
                        DWORD flags, BYTE* data, DWORD* length) {
  return forward_query(data, length, [&](BYTE* buffer, RpcWord* size) {
    return rpc_export_key(context_of(provider), wire_handle(key), wire_handle(wrapping_key), blob_type, flags,
                          buffer, size);
  });
}

BOOL WINAPI CPImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY unwrapping_key,
                        DWORD flags, HCRYPTKEY* key) {
  return forward_creation(key, [&](RpcKey* made) {
    return rpc_import_key(context_of(provider), data, length, wire_handle(unwrapping_key), flags, made);
  });
}

BOOL WINAPI CPDecrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length) {
  return forward_in_place(data, length, [&](BYTE* array) {
    return rpc_decrypt(context_of(provider), wire_handle(key), wire_handle(hash), final, flags, array,
                       length);
  });
}

BOOL WINAPI CPEncrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length, DWORD buffer_length) {
  if (!length) return refuse(NTE_BAD_DATA);
  if (!data) {
    // The wire cannot carry a size query. Decrypting nothing checks the same arguments and changes no key.
    DWORD none = 0;
    if (!CPDecrypt(provider, key, hash, FALSE, flags, nullptr, &none)) return FALSE;
    *length = buffer_length;
    return TRUE;
  }
  if (*length > buffer_length) return refuse(NTE_BAD_LEN);  // the stubs would read beyond the buffer
  return forward([&] {
    return rpc_encrypt(context_of(provider), wire_handle(key), wire_handle(hash), final, flags, data, length,
                       buffer_length);
  });
}

BOOL WINAPI CPGenRandom(HCRYPTPROV provider, DWORD length, BYTE* data) {
  return forward_in_place(data, &length,
                          [&](BYTE* array) { return rpc_gen_random(context_of(provider), length, array); });
}

BOOL WINAPI CPCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                         HCRYPTHASH* hash) {
  return forward_creation(hash, [&](RpcHash* made) {
    return rpc_create_hash(context_of(provider), algorithm, wire_handle(key), flags, made);
  });
}

BOOL WINAPI CPDuplicateHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD* /*reserved*/, DWORD flags,
                            HCRYPTHASH* copy) {
  return forward_creation(copy, [&](RpcHash* made) {
    return rpc_duplicate_hash(context_of(provider), wire_handle(hash), nullptr, flags, made);
  });
}

BOOL WINAPI CPDestroyHash(HCRYPTPROV provider, HCRYPTHASH hash) {
  return forward([&] { return rpc_destroy_hash(context_of(provider), wire_handle(hash)); });
}

// The client stubs only read the data; the interface lacks the const because the service wipes its copy.
BOOL WINAPI CPHashData(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
  return forward([&] {
    return rpc_hash_data(context_of(provider), wire_handle(hash), const_cast<BYTE*>(data), length, flags);
  });
}

BOOL WINAPI CPHashSessionKey(HCRYPTPROV provider, HCRYPTHASH hash, HCRYPTKEY key, DWORD flags) {
  return forward(
      [&] { return rpc_hash_session_key(context_of(provider), wire_handle(hash), wire_handle(key), flags); });
}

BOOL WINAPI CPSignHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD key_spec, const wchar_t* description,
                       DWORD flags, BYTE* signature, DWORD* length) {
  return forward_query(signature, length, [&](BYTE* buffer, RpcWord* size) {
    return rpc_sign_hash(context_of(provider), wire_handle(hash), key_spec, description, flags, buffer, size);
  });
}

BOOL WINAPI CPVerifySignature(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* signature, DWORD length,
                              HCRYPTKEY public_key, const wchar_t* description, DWORD flags) {
  if (!signature) return refuse(NTE_BAD_SIGNATURE);
  return forward([&] {
    return rpc_verify_signature(context_of(provider), wire_handle(hash), signature, length,
                                wire_handle(public_key), description, flags);
  });
}
