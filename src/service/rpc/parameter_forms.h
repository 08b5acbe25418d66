// What the data of a parameter is when it is set, and which procedure carries it. The provider interface
// passes a bare pointer; the wire must know how much lies behind it. The unions of key_service.idl have the
// same lists.
#pragma once

#include "service/rpc/endpoint.h"
#include "support/provider.h"

enum class ParameterForm { NONE, IV, VALUE, NUMBER, BYTES, TEXT, ONE_BYTE };

// The arms of the unions, one for each form. The added union is smaller, and has only arms of the forms that
// its own function below names.
union [[gnu::may_alias]] ParameterArm {
  RpcValue value;
  RpcIv iv;
  RpcOptionalWord word;
  RpcBlob blob;
  RpcText text;
  byte one_byte;
};
static_assert(sizeof(ParameterArm) == sizeof RpcHashParamData::arm);
static_assert(sizeof(ParameterArm) == sizeof RpcKeyParamData::arm);
static_assert(sizeof(RpcText) == sizeof RpcAddedHashParamData::arm);

constexpr ParameterForm hash_parameter_form(DWORD parameter) {
  switch (parameter) {
    case HP_HASHVAL:
    case HP_START_VECTOR: return ParameterForm::VALUE;
    case HP_TLS1PRF_LABEL:
    case HP_TLS1PRF_SEED: return ParameterForm::BYTES;
    case HP_PARAM_SET:
    case HP_HASH_PARAM_SET: return ParameterForm::TEXT;
    default: return ParameterForm::NONE;
  }
}

// What only the added procedures carry; NONE for the rest.
constexpr ParameterForm added_prov_parameter_form(DWORD parameter) {
  switch (parameter) {
    case PP_HASH_PARAM_SET:
    case PP_CIPHER_PARAM_SET:
    case PP_SIGN_PARAM_SET:
    case PP_EXCHANGE_PARAM_SET: return ParameterForm::TEXT;
    default: return ParameterForm::NONE;
  }
}

constexpr ParameterForm added_hash_parameter_form(DWORD parameter) {
  switch (parameter) {
    case HP_HASHSIZE: return ParameterForm::ONE_BYTE;  // the hash takes the first byte of what it is given
    case HP_OWN_PARAM_SET: return ParameterForm::TEXT;
    default: return ParameterForm::NONE;
  }
}

constexpr ParameterForm key_parameter_form(DWORD parameter) {
  switch (parameter) {
    case KP_IV: return ParameterForm::IV;
    case KP_CLIENT_RANDOM:
    case KP_SERVER_RANDOM: return ParameterForm::VALUE;
    case KP_PADDING:
    case KP_MODE:
    case KP_MODE_BITS:
    case KP_PERMISSIONS:
    case KP_ALGID:
    case KP_KEY_MESHING: return ParameterForm::NUMBER;
    case KP_X:
    case KP_CERTIFICATE: return ParameterForm::BYTES;
    case KP_PARAM_SET:
    case KP_HASH_PARAM_SET:
    case KP_CIPHER_PARAM_SET:
    case KP_SIGN_PARAM_SET:
    case KP_KEY_PARAM_SET: return ParameterForm::TEXT;
    default: return ParameterForm::NONE;
  }
}
