// Reading and setting the parameters of contexts, keys and hashes.
#include "companions/nvcsp/calls.h"
#include "service/rpc/parameter_forms.h"
#include "support/bytes.h"

namespace {

// The size of every identifier that PP_ENUM_PARAM_SETS gives. The service cannot be asked: it answers a
// size query with 0, and a buffer that is large enough would use the identifier up.
constexpr DWORD ENUMERATED_SET_SIZE = sizeof OID_DEFAULT_HASH_SET;

// `value_size` is how much of a VALUE the caller has; the rest travels as zeros.
void fill_arm(ParameterArm& arm, ParameterForm form, const BYTE* data, size_t value_size) {
  auto* pointer = const_cast<BYTE*>(data);  // the client stubs only read through it
  switch (form) {
    case ParameterForm::NONE: break;
    case ParameterForm::IV: copy_bytes(arm.iv.bytes, {data, sizeof arm.iv}); break;
    case ParameterForm::VALUE:
      copy_bytes(arm.value.bytes, {data, std::min(value_size, sizeof arm.value)});
      break;
    case ParameterForm::NUMBER: arm.word = {reinterpret_cast<RpcWord*>(pointer)}; break;
    case ParameterForm::TEXT: arm.text = {reinterpret_cast<char*>(pointer)}; break;
    case ParameterForm::ONE_BYTE: arm.one_byte = *data; break;
    case ParameterForm::BYTES: {
      const auto* blob = reinterpret_cast<const CRYPT_DATA_BLOB*>(data);
      arm.blob = {blob->cbData, blob->pbData};
      break;
    }
  }
}

// `RpcStatus call(KeyServiceContext context, Union* data)`. A parameter without a form travels without data.
template <class Union, class Call>
bool forward_parameter(HCRYPTPROV provider, DWORD parameter, ParameterForm form, const BYTE* data,
                       size_t value_size, Call call) {
  if (!data || form == ParameterForm::NONE) {
    return forward_in(provider, [&](KeyServiceContext context) { return call(context, nullptr); });
  }
  Wiped<Union> wire;
  wire.parameter = parameter;
  return forward_in(provider, [&](KeyServiceContext context) {
    fill_arm(reinterpret_cast<ParameterArm&>(wire.arm), form, data, value_size);
    return call(context, &wire);
  });
}

constexpr CallEffect LEAVES_STATE = {.kind = CallEffect::LEAVES_STATE};

// An enumeration moves only where there is room for an item.
CallEffect prov_parameter_effect(DWORD parameter, const BYTE* data, DWORD flags) {
  const auto* found = std::ranges::find(ENUMERATED_PARAMETERS, parameter);
  if (!data || found == ENUMERATED_PARAMETERS.end()) return {};
  const auto enumeration = static_cast<Enumeration>(found - ENUMERATED_PARAMETERS.begin());
  return {.kind = CallEffect::STEPS, .enumeration = enumeration, .flags = flags};
}

// False with NTE_BAD_TYPE from a service of the first release, whose callers then meet what they met before
// the added procedures; otherwise false with the error of the call.
bool service_has_added_procedures(HCRYPTPROV provider) {
  RpcWord count = 0;
  RpcWord length = sizeof count;
  const bool answered = forward_in(provider, [&](KeyServiceContext context) {
    return rpc_get_prov_param(context, PP_SERVICE_PROCEDURES, mutable_bytes_of(count).data(), &length, 0);
  });
  return answered && (count >= RPC_PROCEDURE_COUNT || refuse(NTE_BAD_TYPE));
}

}  // namespace

BOOL WINAPI CPGetProvParam(HCRYPTPROV provider, DWORD parameter, BYTE* data, DWORD* length, DWORD flags) {
  const bool answered = forward_query(
      provider, data, length,
      [&](KeyServiceContext context, BYTE* buffer, RpcWord* size) {
        return rpc_get_prov_param(context, parameter, buffer, size, flags);
      },
      prov_parameter_effect(parameter, data, flags));
  if (parameter == PP_ENUM_PARAM_SETS && last_error_is(ERROR_MORE_DATA)) *length = ENUMERATED_SET_SIZE;
  return answered;
}

// Of the parameters that the first procedure carries, the service reads the data of none, so none is sent.
BOOL WINAPI CPSetProvParam(HCRYPTPROV provider, DWORD parameter, const BYTE* data, DWORD flags) {
  if (added_prov_parameter_form(parameter) == ParameterForm::NONE) {
    return forward_in(
        provider,
        [&](KeyServiceContext context) { return rpc_set_prov_param(context, parameter, nullptr, flags); },
        LEAVES_STATE);
  }
  if (!service_has_added_procedures(provider)) return FALSE;
  const auto* param_set = reinterpret_cast<const char*>(data);
  return forward_in(
      provider,
      [&](KeyServiceContext context) {
        return rpc_set_prov_param_added(context, parameter, param_set, flags);
      },
      LEAVES_STATE);
}

// The public value of a key pair comes with a MAC under a key of the context's own, which a new context would
// not have.
BOOL WINAPI CPGetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length,
                          DWORD flags) {
  return forward_query(
      provider, data, length,
      [&](KeyServiceContext context, BYTE* buffer, RpcWord* size) {
        return rpc_get_key_param(context, wire_handle(key), parameter, buffer, size, flags);
      },
      parameter == KP_Y ? LEAVES_STATE : CallEffect{});
}

BOOL WINAPI CPSetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, const BYTE* data,
                          DWORD flags) {
  return forward_parameter<RpcKeyParamData>(
      provider, parameter, key_parameter_form(parameter), data, TLS_RANDOM_SIZE,
      [&](KeyServiceContext context, RpcKeyParamData* wire) {
        return rpc_set_key_param(context, wire_handle(key), parameter, wire, flags);
      });
}

BOOL WINAPI CPGetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length,
                           DWORD flags) {
  return forward_query(provider, data, length, [&](KeyServiceContext context, BYTE* buffer, RpcWord* size) {
    return rpc_get_hash_param(context, wire_handle(hash), parameter, buffer, size, flags);
  });
}

BOOL WINAPI CPSetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, const BYTE* data,
                           DWORD flags) {
  const ParameterForm added = added_hash_parameter_form(parameter);
  if (added != ParameterForm::NONE) {
    if (service_has_added_procedures(provider)) {
      return forward_parameter<RpcAddedHashParamData>(
          provider, parameter, added, data, 0, [&](KeyServiceContext context, RpcAddedHashParamData* wire) {
            return rpc_set_hash_param_added(context, wire_handle(hash), parameter, wire, flags);
          });
    }
    if (parameter != HP_OWN_PARAM_SET || !last_error_is(NTE_BAD_TYPE)) return FALSE;
    parameter = HP_PARAM_SET;  // a twin that the first procedure carries, and that the service treats alike
  }

  // The wire carries 32 bytes, and the caller has only as many as the algorithm's value.
  const ParameterForm form = hash_parameter_form(parameter);
  DWORD value_size = 0;
  DWORD length = sizeof value_size;
  if (form == ParameterForm::VALUE &&
      !CPGetHashParam(provider, hash, HP_HASHSIZE, mutable_bytes_of(value_size).data(), &length, 0)) {
    return FALSE;
  }
  return forward_parameter<RpcHashParamData>(
      provider, parameter, form, data, value_size, [&](KeyServiceContext context, RpcHashParamData* wire) {
        return rpc_set_hash_param(context, wire_handle(hash), parameter, wire, flags);
      });
}
