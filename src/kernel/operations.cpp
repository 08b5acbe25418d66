// The 25 operations: for each, its checks in their order and the work that it hands on.
#include "core/tester.h"
#include "kernel/acquisition.h"
#include "kernel/arguments.h"
#include "kernel/cipher_engine.h"
#include "kernel/frame.h"
#include "kernel/handle_table.h"
#include "kernel/hash_object.h"
#include "kernel/hash_parameters.h"
#include "kernel/kernel.h"
#include "kernel/key_blobs.h"
#include "kernel/key_derivation.h"
#include "kernel/key_parameters.h"
#include "kernel/object_dispatch.h"
#include "kernel/provider_parameters.h"
#include "kernel/signing.h"
#include "kernel/user_keys.h"

namespace {

bool no_flags(DWORD flags) { return require(flags == 0, NTE_BAD_FLAGS); }

bool of_class(ALG_ID algorithm, ALG_ID algorithm_class) {
  return require(GET_ALG_CLASS(algorithm) == algorithm_class, NTE_BAD_ALGID);
}

// Has `create()` make a key or hash, and gives the caller its handle. Nothing is made, or stored in a
// container, that the caller could not be given.
template <class Create>
bool hand_out(Call& call, ULONG_PTR* handle, Create create) {
  if (!handle) return fail(ERROR_INVALID_PARAMETER);
  OwnedObject object = kernel_has_room(*call.context.account) ? create() : nullptr;
  if (!object) return false;
  *handle = kernel_link_object(call.context, std::move(object));
  return true;
}

bool destroy(Call& call, ObjectHeader& object) {
  kernel_destroy_object(call.context, object);
  return true;
}

bool duplicate(Call& call, const ObjectHeader& object, DWORD flags, ULONG_PTR* copy) {
  return no_flags(flags) &&
         hand_out(call, copy, [&] { return kernel_duplicate_object(call.context, object); });
}

// A deletion succeeds without a context.
bool acquire(const char* name, DWORD flags, const VTableProvStruc* caller, OwnedContext& context) {
  switch (flags & (CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET)) {
    case 0: context = create_context_open(name, flags, caller); break;
    case CRYPT_NEWKEYSET: context = create_context_new(name, flags, caller); break;
    case CRYPT_VERIFYCONTEXT:
      if (name) return fail(NTE_BAD_FLAGS);
      context = create_context_new(nullptr, flags, caller);
      break;
    case CRYPT_DELETEKEYSET: return create_keyset_delete(name, flags, caller);
    default: return fail(NTE_BAD_FLAGS);
  }
  return context != nullptr;
}

}  // namespace

BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, const char* container, DWORD flags,
                             const VTableProvStruc* caller) {
  return frame_guard(Operation::CPAcquireContext, [&] {
    const char* name = container && container[0] != '\0' ? container : nullptr;
    OwnedContext context;
    const bool acquired = require(provider || (flags & CRYPT_DELETEKEYSET), ERROR_INVALID_PARAMETER) &&
                          acquire(name, flags, caller, context);
    if (kernel_exists() && !tester_gate()) return false;
    if (context) *provider = kernel_handle_register(*context.release());
    return acquired;
  });
}

// Under the context's lock like any other operation, so it waits for the one in progress.
BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD flags) {
  return frame_run(Operation::CPReleaseContext, provider, [&](Call& call) {
    if (!no_flags(flags)) return false;
    create_context_release(&call.context);
    return true;
  });
}

BOOL WINAPI CPGetProvParam(HCRYPTPROV provider, DWORD parameter, BYTE* data, DWORD* length, DWORD flags) {
  return frame_run(Operation::CPGetProvParam, provider, [&](Call& call) {
    return provparam_get(call.context, parameter, {data, length}, flags);
  });
}

BOOL WINAPI CPSetProvParam(HCRYPTPROV provider, DWORD parameter, const BYTE* data, DWORD /*flags*/) {
  return frame_run(Operation::CPSetProvParam, provider,
                   [&](Call& call) { return provparam_set(call.context, parameter, data); });
}

BOOL WINAPI CPGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
  return frame_run(Operation::CPGenKey, provider, [&](Call& call) {
    return hand_out(call, key, [&] { return kernel_create_object(call.context, algorithm, flags); });
  });
}

// Destroys a hash as well.
BOOL WINAPI CPDestroyKey(HCRYPTPROV provider, HCRYPTKEY key) {
  return frame_run(Operation::CPDestroyKey, provider, [&](Call& call) {
    ObjectHeader* object = nullptr;
    return call_object(call, key, object) && destroy(call, *object);
  });
}

BOOL WINAPI CPCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                         HCRYPTHASH* hash) {
  return frame_run(Operation::CPCreateHash, provider, [&](Call& call) {
    KeyObject* source = nullptr;
    return call_optional_key(call, key, source) && of_class(algorithm, ALG_CLASS_HASH) && no_flags(flags) &&
           hand_out(call, hash, [&] { return hash_create(call.context, algorithm, source); });
  });
}

BOOL WINAPI CPDestroyHash(HCRYPTPROV provider, HCRYPTHASH hash) {
  return frame_run(Operation::CPDestroyHash, provider, [&](Call& call) {
    HashObject* object = nullptr;
    return call_hash(call, hash, object) && destroy(call, *object);
  });
}

BOOL WINAPI CPEncrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length, DWORD buffer_length) {
  return frame_run(Operation::CPEncrypt, provider, [&](Call& call) {
    KeyObject* key_object = nullptr;
    HashObject* hash_object = nullptr;
    return call_key(call, key, key_object) && call_optional_hash(call, hash, hash_object) &&
           no_flags(flags) &&
           cipher_encrypt(call.context, *key_object, hash_object, final, data, length, buffer_length);
  });
}

BOOL WINAPI CPDecrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length) {
  return frame_run(Operation::CPDecrypt, provider, [&](Call& call) {
    KeyObject* key_object = nullptr;
    HashObject* hash_object = nullptr;
    return call_key(call, key, key_object) && call_optional_hash(call, hash, hash_object) &&
           no_flags(flags) && cipher_decrypt(call.context, *key_object, hash_object, final, data, length);
  });
}

BOOL WINAPI CPDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key) {
  return frame_run(Operation::CPDeriveKey, provider, [&](Call& call) {
    HashObject* source = nullptr;
    return call_hash(call, hash, source) && of_class(algorithm, ALG_CLASS_DATA_ENCRYPT) &&
           hand_out(call, key, [&] { return sesskey_derive(call.context, algorithm, *source, flags); });
  });
}

BOOL WINAPI CPDuplicateKey(HCRYPTPROV provider, HCRYPTKEY key, DWORD* /*reserved*/, DWORD flags,
                           HCRYPTKEY* copy) {
  return frame_run(Operation::CPDuplicateKey, provider, [&](Call& call) {
    KeyObject* source = nullptr;
    return call_key(call, key, source) && duplicate(call, *source, flags, copy);
  });
}

BOOL WINAPI CPDuplicateHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD* /*reserved*/, DWORD flags,
                            HCRYPTHASH* copy) {
  return frame_run(Operation::CPDuplicateHash, provider, [&](Call& call) {
    HashObject* source = nullptr;
    return call_hash(call, hash, source) && duplicate(call, *source, flags, copy);
  });
}

BOOL WINAPI CPExportKey(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTKEY wrapping_key, DWORD blob_type,
                        DWORD flags, BYTE* data, DWORD* length) {
  return frame_run(Operation::CPExportKey, provider, [&](Call& call) {
    KeyObject* exported = nullptr;
    KeyObject* kek = call.context.default_key.get();
    return call_key(call, key, exported) && call_optional_key(call, wrapping_key, kek) && no_flags(flags) &&
           keypair_export_dispatch(call.context, *exported, *kek, blob_type, {data, length});
  });
}

BOOL WINAPI CPGenRandom(HCRYPTPROV provider, DWORD length, BYTE* data) {
  return frame_run(Operation::CPGenRandom, provider, [&](Call& call) {
    return argument_present(data, length) && random_get_bytes(*call.context.generator, {data, length});
  });
}

BOOL WINAPI CPGetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length,
                           DWORD flags) {
  return frame_run(Operation::CPGetHashParam, provider, [&](Call& call) {
    HashObject* object = nullptr;
    return call_hash(call, hash, object) && no_flags(flags) &&
           hash_get_param(call.context, *object, parameter, {data, length});
  });
}

BOOL WINAPI CPGetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length,
                          DWORD flags) {
  return frame_run(Operation::CPGetKeyParam, provider, [&](Call& call) {
    KeyObject* object = nullptr;
    return call_key(call, key, object) && no_flags(flags) &&
           keyparam_get(call.context, *object, parameter, {data, length});
  });
}

BOOL WINAPI CPGetUserKey(HCRYPTPROV provider, DWORD key_spec, HCRYPTKEY* key) {
  return frame_run(Operation::CPGetUserKey, provider, [&](Call& call) {
    return hand_out(call, key, [&] { return create_get_user_key(call.context, key_spec); });
  });
}

BOOL WINAPI CPHashData(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
  return frame_run(Operation::CPHashData, provider, [&](Call& call) {
    HashObject* object = nullptr;
    return call_hash(call, hash, object) && no_flags(flags) && argument_present(data, length) &&
           hash_data(*object, {data, length});
  });
}

BOOL WINAPI CPHashSessionKey(HCRYPTPROV provider, HCRYPTHASH hash, HCRYPTKEY key, DWORD flags) {
  return frame_run(Operation::CPHashSessionKey, provider, [&](Call& call) {
    KeyObject* key_object = nullptr;
    HashObject* hash_object = nullptr;
    return call_key(call, key, key_object) && call_hash(call, hash, hash_object) &&
           hash_session_key(*hash_object, *key_object, flags);
  });
}

BOOL WINAPI CPImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY unwrapping_key,
                        DWORD flags, HCRYPTKEY* key) {
  return frame_run(Operation::CPImportKey, provider, [&](Call& call) {
    KeyObject* kek = call.context.default_key.get();
    return call_optional_key(call, unwrapping_key, kek) && require(data != nullptr, NTE_BAD_DATA) &&
           hand_out(call, key, [&] {
             return keypair_import_dispatch(call.context, {data, length}, *kek, flags);
           });
  });
}

BOOL WINAPI CPSetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, const BYTE* data,
                           DWORD flags) {
  return frame_run(Operation::CPSetHashParam, provider, [&](Call& call) {
    HashObject* object = nullptr;
    return call_hash(call, hash, object) && no_flags(flags) && hash_set_param(*object, parameter, data);
  });
}

BOOL WINAPI CPSetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, const BYTE* data,
                          DWORD /*flags*/) {
  return frame_run(Operation::CPSetKeyParam, provider, [&](Call& call) {
    KeyObject* object = nullptr;
    return call_key(call, key, object) && keyparam_set(call.context, *object, parameter, data);
  });
}

BOOL WINAPI CPSignHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD key_spec, const wchar_t* description,
                       DWORD flags, BYTE* signature, DWORD* length) {
  return frame_run(Operation::CPSignHash, provider, [&](Call& call) {
    HashObject* object = nullptr;
    return call_hash(call, hash, object) && no_flags(flags) &&
           keypair_sign(call.context, *object, key_spec, description, {signature, length});
  });
}

BOOL WINAPI CPVerifySignature(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* signature, DWORD length,
                              HCRYPTKEY public_key, const wchar_t* description, DWORD flags) {
  return frame_run(Operation::CPVerifySignature, provider, [&](Call& call) {
    HashObject* hash_object = nullptr;
    KeyObject* key_object = nullptr;
    return call_hash(call, hash, hash_object) && call_key(call, public_key, key_object) && no_flags(flags) &&
           keypair_verify(*hash_object, signature, length, *key_object, description);
  });
}
