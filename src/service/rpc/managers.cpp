// The manager routines: each runs one provider operation under the identity of its client.
//
// Any local program can send any request. The stubs see to it that a request is well-formed and no more, so
// every length and union is checked here against what really arrived.
#include <algorithm>
#include <bit>

#include "service/rpc/blocks.h"
#include "service/rpc/parameter_forms.h"
#include "service/rpc/server.h"
#include "support/bytes.h"
#include "support/last_error.h"
#include "support/provider_operations.h"

namespace {

// What a context handle stands for. The record is the size of a pointer and is kept in the handle itself,
// so a release frees nothing that a call on the same handle could still be reading. That call finds the
// provider handle unknown, for the kernel never issues one twice.
struct RpcContextRecord {
  HCRYPTPROV provider;
};

HCRYPTPROV provider_of(KeyServiceContext context) {
  return std::bit_cast<RpcContextRecord>(context).provider;
}

RpcStatus status_of(bool succeeded) {
  if (succeeded) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : NTE_FAIL;
}

template <class Operation>
RpcStatus serve(Operation operation) {
  if (!ServiceImpersonate()) return status_of(false);
  const RpcStatus status = status_of(operation());
  ServiceRevert();
  return status;
}

// The array that came with the request; empty if none did. A length beyond it ends the call with an
// exception: on an ordinary return the stubs would send that many bytes back.
template <class Byte>
std::span<Byte> received(Byte* data, RpcWord length) {
  if (!data) return {};
  if (length > rpc_block_size(data)) RpcRaiseException(RPC_X_BAD_STUB_DATA);
  return {data, length};
}

// For an operation that makes an object: `BOOL operation(ULONG_PTR* handle)`.
template <class Operation>
RpcStatus serve_creation(RpcWord* created, Operation operation) {
  ULONG_PTR handle = 0;
  const RpcStatus status = serve([&] { return operation(&handle); });
  *created = status == ERROR_SUCCESS ? static_cast<RpcWord>(handle) : 0;
  return status;
}

// For an operation that writes into the client's array. The stubs send *length bytes back, so the size of a
// result that does not fit cannot be reported with an array; the client asks again without one.
template <class Operation>
RpcStatus serve_output(byte* data, RpcWord* length, Operation operation) {
  const MutableBytes array = received(data, *length);
  const RpcStatus status = serve(operation);
  if (data) *length = std::min(*length, static_cast<RpcWord>(array.size()));
  return status;
}

// For an operation that sets a parameter: `BOOL operation(const BYTE* data)`.
template <class Union, class Operation>
RpcStatus serve_parameter(RpcWord parameter, ParameterForm form, Union* data, Operation operation) {
  if (data && data->parameter != parameter) return RPC_X_BAD_STUB_DATA;
  const auto serve_with = [&](const void* value) {
    return serve([&] { return operation(static_cast<const BYTE*>(value)); });
  };
  if (!data) return serve_with(nullptr);

  const auto& arm = reinterpret_cast<const ParameterArm&>(data->arm);
  switch (form) {
    case ParameterForm::NONE: break;
    case ParameterForm::IV:
    case ParameterForm::VALUE:
    case ParameterForm::ONE_BYTE: return serve_with(&arm);
    case ParameterForm::NUMBER: return serve_with(arm.word.word);
    case ParameterForm::TEXT: return serve_with(arm.text.text);
    case ParameterForm::BYTES: {
      if (arm.blob.count > (arm.blob.bytes ? rpc_block_size(arm.blob.bytes) : 0)) return RPC_X_BAD_STUB_DATA;
      const CRYPT_DATA_BLOB blob = {arm.blob.count, arm.blob.bytes};
      const RpcStatus status = serve_with(&blob);
      wipe({blob.pbData, blob.cbData});  // may be a private key, and may lie in the runtime's own buffer
      return status;
    }
  }
  return serve_with(nullptr);
}

RpcStatus answer_procedure_count(byte* data, RpcWord* length) {
  const MutableBytes array = received(data, *length);
  if (data && array.size() < sizeof RPC_PROCEDURE_COUNT) return ERROR_MORE_DATA;
  if (data) store_le32(array.data(), RPC_PROCEDURE_COUNT);
  *length = sizeof RPC_PROCEDURE_COUNT;
  return ERROR_SUCCESS;
}

}  // namespace

RpcStatus rpcmgr_acquire_context(KeyServiceContext* context, RpcContainerName container, RpcWord flags,
                                 const char* /*ignored1*/, const char* /*ignored2*/) {
  constexpr VTableProvStruc CALLER = {.Version = 3};
  RpcContextRecord record = {};
  const RpcStatus status =
      serve([&] { return CPAcquireContext(&record.provider, container, flags, &CALLER); });
  const bool acquired = status == ERROR_SUCCESS && !(flags & CRYPT_DELETEKEYSET);
  *context = acquired ? std::bit_cast<KeyServiceContext>(record) : nullptr;
  return status;
}

// The handle lasts as long as the kernel knows the context: a release that was refused can be tried again,
// and otherwise the rundown still finds it.
RpcStatus rpcmgr_release_context(KeyServiceContext* context, RpcWord flags) {
  const RpcStatus status = serve([&] { return CPReleaseContext(provider_of(*context), flags); });
  if (status == ERROR_SUCCESS || status == static_cast<RpcStatus>(NTE_BAD_UID)) *context = nullptr;
  return status;
}

// The client is gone, and usually its identity with it. Its keys must go all the same.
void __RPC_USER rpcmgr_context_rundown(KeyServiceContext context) {
  const bool impersonating = ServiceImpersonate();
  CPReleaseContext(provider_of(context), 0);
  if (impersonating) ServiceRevert();
}

RpcStatus rpcmgr_get_prov_param(KeyServiceContext context, RpcWord parameter, byte* data, RpcWord* length,
                                RpcWord flags) {
  if (parameter == PP_SERVICE_PROCEDURES) return answer_procedure_count(data, length);
  return serve_output(data, length,
                      [&] { return CPGetProvParam(provider_of(context), parameter, data, length, flags); });
}

RpcStatus rpcmgr_set_prov_param(KeyServiceContext context, RpcWord parameter, RpcProvParamData* data,
                                RpcWord flags) {
  if (data && data->parameter != parameter) return RPC_X_BAD_STUB_DATA;
  const bool carried = data && (parameter == PP_CLIENT_HWND || parameter == PP_KEYSET_SEC_DESCR);
  const BYTE* value = carried ? bytes_of(data->arm).data() : nullptr;
  return serve([&] { return CPSetProvParam(provider_of(context), parameter, value, flags); });
}

RpcStatus rpcmgr_gen_key(KeyServiceContext context, RpcWord algorithm, RpcWord flags, RpcKey* key) {
  return serve_creation(
      key, [&](HCRYPTKEY* made) { return CPGenKey(provider_of(context), algorithm, flags, made); });
}

RpcStatus rpcmgr_destroy_key(KeyServiceContext context, RpcKey key) {
  return serve([&] { return CPDestroyKey(provider_of(context), key); });
}

RpcStatus rpcmgr_create_hash(KeyServiceContext context, RpcWord algorithm, RpcKey key, RpcWord flags,
                             RpcHash* hash) {
  return serve_creation(hash, [&](HCRYPTHASH* made) {
    return CPCreateHash(provider_of(context), algorithm, key, flags, made);
  });
}

RpcStatus rpcmgr_destroy_hash(KeyServiceContext context, RpcHash hash) {
  return serve([&] { return CPDestroyHash(provider_of(context), hash); });
}

// The array is all the buffer there is, however large the client's own may be.
RpcStatus rpcmgr_encrypt(KeyServiceContext context, RpcKey key, RpcHash hash, LONG final, RpcWord flags,
                         byte* data, RpcWord* length, RpcWord buffer_length) {
  return serve_output(data, length, [&] {
    return CPEncrypt(provider_of(context), key, hash, final, flags, data, length,
                     std::min(buffer_length, *length));
  });
}

RpcStatus rpcmgr_decrypt(KeyServiceContext context, RpcKey key, RpcHash hash, LONG final, RpcWord flags,
                         byte* data, RpcWord* length) {
  return serve_output(data, length,
                      [&] { return CPDecrypt(provider_of(context), key, hash, final, flags, data, length); });
}

RpcStatus rpcmgr_derive_key(KeyServiceContext context, RpcWord algorithm, RpcHash hash, RpcWord flags,
                            RpcKey* key) {
  return serve_creation(
      key, [&](HCRYPTKEY* made) { return CPDeriveKey(provider_of(context), algorithm, hash, flags, made); });
}

RpcStatus rpcmgr_duplicate_key(KeyServiceContext context, RpcKey key, RpcWord* reserved, RpcWord flags,
                               RpcKey* copy) {
  return serve_creation(copy, [&](HCRYPTKEY* made) {
    return CPDuplicateKey(provider_of(context), key, reserved, flags, made);
  });
}

RpcStatus rpcmgr_duplicate_hash(KeyServiceContext context, RpcHash hash, RpcWord* reserved, RpcWord flags,
                                RpcHash* copy) {
  return serve_creation(copy, [&](HCRYPTHASH* made) {
    return CPDuplicateHash(provider_of(context), hash, reserved, flags, made);
  });
}

RpcStatus rpcmgr_export_key(KeyServiceContext context, RpcKey key, RpcKey wrapping_key, RpcWord blob_type,
                            RpcWord flags, byte* data, RpcWord* length) {
  return serve_output(data, length, [&] {
    return CPExportKey(provider_of(context), key, wrapping_key, blob_type, flags, data, length);
  });
}

RpcStatus rpcmgr_gen_random(KeyServiceContext context, RpcWord length, byte* data) {
  return serve_output(data, &length, [&] { return CPGenRandom(provider_of(context), length, data); });
}

RpcStatus rpcmgr_get_hash_param(KeyServiceContext context, RpcHash hash, RpcWord parameter, byte* data,
                                RpcWord* length, RpcWord flags) {
  return serve_output(data, length, [&] {
    return CPGetHashParam(provider_of(context), hash, parameter, data, length, flags);
  });
}

RpcStatus rpcmgr_get_key_param(KeyServiceContext context, RpcKey key, RpcWord parameter, byte* data,
                               RpcWord* length, RpcWord flags) {
  return serve_output(
      data, length, [&] { return CPGetKeyParam(provider_of(context), key, parameter, data, length, flags); });
}

RpcStatus rpcmgr_get_user_key(KeyServiceContext context, RpcWord key_spec, RpcKey* key) {
  return serve_creation(key,
                        [&](HCRYPTKEY* made) { return CPGetUserKey(provider_of(context), key_spec, made); });
}

RpcStatus rpcmgr_hash_data(KeyServiceContext context, RpcHash hash, byte* data, RpcWord length,
                           RpcWord flags) {
  const MutableBytes array = received(data, length);
  const RpcStatus status = serve([&] { return CPHashData(provider_of(context), hash, data, length, flags); });
  wipe(array);  // keys are derived from hashed passwords
  return status;
}

RpcStatus rpcmgr_hash_session_key(KeyServiceContext context, RpcHash hash, RpcKey key, RpcWord flags) {
  return serve([&] { return CPHashSessionKey(provider_of(context), hash, key, flags); });
}

RpcStatus rpcmgr_import_key(KeyServiceContext context, const byte* data, RpcWord length,
                            RpcKey unwrapping_key, RpcWord flags, RpcKey* key) {
  const Bytes blob = received(data, length);
  return serve_creation(key, [&](HCRYPTKEY* made) {
    return CPImportKey(provider_of(context), blob.data(), length, unwrapping_key, flags, made);
  });
}

RpcStatus rpcmgr_set_hash_param(KeyServiceContext context, RpcHash hash, RpcWord parameter,
                                RpcHashParamData* data, RpcWord flags) {
  return serve_parameter(parameter, hash_parameter_form(parameter), data, [&](const BYTE* value) {
    return CPSetHashParam(provider_of(context), hash, parameter, value, flags);
  });
}

RpcStatus rpcmgr_set_key_param(KeyServiceContext context, RpcKey key, RpcWord parameter,
                               RpcKeyParamData* data, RpcWord flags) {
  return serve_parameter(parameter, key_parameter_form(parameter), data, [&](const BYTE* value) {
    return CPSetKeyParam(provider_of(context), key, parameter, value, flags);
  });
}

RpcStatus rpcmgr_sign_hash(KeyServiceContext context, RpcHash hash, RpcWord key_spec,
                           const wchar_t* description, RpcWord flags, byte* signature, RpcWord* length) {
  return serve_output(signature, length, [&] {
    return CPSignHash(provider_of(context), hash, key_spec, description, flags, signature, length);
  });
}

RpcStatus rpcmgr_verify_signature(KeyServiceContext context, RpcHash hash, const byte* signature,
                                  RpcWord length, RpcKey public_key, const wchar_t* description,
                                  RpcWord flags) {
  const Bytes array = received(signature, length);
  return serve([&] {
    return CPVerifySignature(provider_of(context), hash, array.data(), length, public_key, description,
                             flags);
  });
}

RpcStatus rpcmgr_set_prov_param_added(KeyServiceContext context, RpcWord parameter, const char* param_set,
                                      RpcWord flags) {
  const bool carried = added_prov_parameter_form(parameter) == ParameterForm::TEXT;
  const auto* value = carried ? reinterpret_cast<const BYTE*>(param_set) : nullptr;
  return serve([&] { return CPSetProvParam(provider_of(context), parameter, value, flags); });
}

RpcStatus rpcmgr_set_hash_param_added(KeyServiceContext context, RpcHash hash, RpcWord parameter,
                                      RpcAddedHashParamData* data, RpcWord flags) {
  return serve_parameter(parameter, added_hash_parameter_form(parameter), data, [&](const BYTE* value) {
    return CPSetHashParam(provider_of(context), hash, parameter, value, flags);
  });
}
