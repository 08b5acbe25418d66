// The operations on keys, hashes and data, each as one call to the key service.
#include "companions/nvcsp/calls.h"

namespace {

constexpr CallEffect ENDS_OBJECT = {.kind = CallEffect::ENDS_OBJECT};

// Where the wire has no room for "no data", no data of length zero travels as an empty array.
template <class Call>
bool forward_in_place(HCRYPTPROV provider, BYTE* data, const DWORD* length, Call call) {
  if (!length || (!data && *length != 0)) return fail(ERROR_INVALID_PARAMETER);
  BYTE nothing = 0;
  return forward_in(provider,
                    [&](KeyServiceContext context) { return call(context, data ? data : &nothing); });
}

}  // namespace

BOOL WINAPI CPGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
  return forward_creation(provider, key, [&](KeyServiceContext context, RpcKey* made) {
    return rpc_gen_key(context, algorithm, flags, made);
  });
}

BOOL WINAPI CPDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key) {
  return forward_creation(provider, key, [&](KeyServiceContext context, RpcKey* made) {
    return rpc_derive_key(context, algorithm, wire_handle(hash), flags, made);
  });
}

BOOL WINAPI CPGetUserKey(HCRYPTPROV provider, DWORD key_spec, HCRYPTKEY* key) {
  return forward_creation(provider, key, [&](KeyServiceContext context, RpcKey* made) {
    return rpc_get_user_key(context, key_spec, made);
  });
}

BOOL WINAPI CPDuplicateKey(HCRYPTPROV provider, HCRYPTKEY key, DWORD* /*reserved*/, DWORD flags,
                           HCRYPTKEY* copy) {
  return forward_creation(provider, copy, [&](KeyServiceContext context, RpcKey* made) {
    return rpc_duplicate_key(context, wire_handle(key), nullptr, flags, made);
  });
}

BOOL WINAPI CPDestroyKey(HCRYPTPROV provider, HCRYPTKEY key) {
  return forward_in(
      provider, [&](KeyServiceContext context) { return rpc_destroy_key(context, wire_handle(key)); },
      ENDS_OBJECT);
}

BOOL WINAPI CPExportKey(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTKEY wrapping_key, DWORD blob_type,
                        DWORD flags, BYTE* data, DWORD* length) {
  return forward_query(provider, data, length, [&](KeyServiceContext context, BYTE* buffer, RpcWord* size) {
    return rpc_export_key(context, wire_handle(key), wire_handle(wrapping_key), blob_type, flags, buffer,
                          size);
  });
}

BOOL WINAPI CPImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY unwrapping_key,
                        DWORD flags, HCRYPTKEY* key) {
  return forward_creation(provider, key, [&](KeyServiceContext context, RpcKey* made) {
    return rpc_import_key(context, data, length, wire_handle(unwrapping_key), flags, made);
  });
}

BOOL WINAPI CPDecrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length) {
  return forward_in_place(provider, data, length, [&](KeyServiceContext context, BYTE* array) {
    return rpc_decrypt(context, wire_handle(key), wire_handle(hash), final, flags, array, length);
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
  return forward_in(provider, [&](KeyServiceContext context) {
    return rpc_encrypt(context, wire_handle(key), wire_handle(hash), final, flags, data, length,
                       buffer_length);
  });
}

BOOL WINAPI CPGenRandom(HCRYPTPROV provider, DWORD length, BYTE* data) {
  return forward_in_place(provider, data, &length, [&](KeyServiceContext context, BYTE* array) {
    return rpc_gen_random(context, length, array);
  });
}

BOOL WINAPI CPCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                         HCRYPTHASH* hash) {
  return forward_creation(provider, hash, [&](KeyServiceContext context, RpcHash* made) {
    return rpc_create_hash(context, algorithm, wire_handle(key), flags, made);
  });
}

BOOL WINAPI CPDuplicateHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD* /*reserved*/, DWORD flags,
                            HCRYPTHASH* copy) {
  return forward_creation(provider, copy, [&](KeyServiceContext context, RpcHash* made) {
    return rpc_duplicate_hash(context, wire_handle(hash), nullptr, flags, made);
  });
}

BOOL WINAPI CPDestroyHash(HCRYPTPROV provider, HCRYPTHASH hash) {
  return forward_in(
      provider, [&](KeyServiceContext context) { return rpc_destroy_hash(context, wire_handle(hash)); },
      ENDS_OBJECT);
}

// The client stubs only read the data; the interface lacks the const because the service wipes its copy.
BOOL WINAPI CPHashData(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
  return forward_in(provider, [&](KeyServiceContext context) {
    return rpc_hash_data(context, wire_handle(hash), const_cast<BYTE*>(data), length, flags);
  });
}

BOOL WINAPI CPHashSessionKey(HCRYPTPROV provider, HCRYPTHASH hash, HCRYPTKEY key, DWORD flags) {
  return forward_in(provider, [&](KeyServiceContext context) {
    return rpc_hash_session_key(context, wire_handle(hash), wire_handle(key), flags);
  });
}

BOOL WINAPI CPSignHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD key_spec, const wchar_t* description,
                       DWORD flags, BYTE* signature, DWORD* length) {
  return forward_query(
      provider, signature, length, [&](KeyServiceContext context, BYTE* buffer, RpcWord* size) {
        return rpc_sign_hash(context, wire_handle(hash), key_spec, description, flags, buffer, size);
      });
}

BOOL WINAPI CPVerifySignature(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* signature, DWORD length,
                              HCRYPTKEY public_key, const wchar_t* description, DWORD flags) {
  if (!signature) return refuse(NTE_BAD_SIGNATURE);
  return forward_in(provider, [&](KeyServiceContext context) {
    return rpc_verify_signature(context, wire_handle(hash), signature, length, wire_handle(public_key),
                                description, flags);
  });
}
