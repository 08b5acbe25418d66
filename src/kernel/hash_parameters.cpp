#include "kernel/hash_parameters.h"

#include "kernel/arguments.h"
#include "kernel/hash_object.h"
#include "kernel/kernel.h"
#include "kernel/prf.h"

namespace {

Bytes contents(const OwnedBuffer& buffer) { return buffer ? Bytes(buffer->bytes()) : Bytes(); }

// The function gives as many bytes as the caller has room for.
bool get_prf_value(const ProviderContext& context, HashObject& hash, bool finish, SizeQuery value) {
  if (!value.length) return fail(ERROR_INVALID_PARAMETER);
  if (!value.data) return true;
  if (*value.length > LONGEST_PRF_STRING) return fail(NTE_BAD_LEN);
  const auto& prf = std::get<PrfHash>(hash.state);
  const std::array pieces = {contents(prf.label), contents(prf.seed)};
  if (!prf_compute(context_hash_set(context), *prf.secret, pieces, {value.data, *value.length})) return false;
  hash.finished |= finish;
  return true;
}

bool get_value(const ProviderContext& context, HashObject& hash, bool finish, SizeQuery value) {
  if (hash.algorithm == CALG_TLS1PRF) return get_prf_value(context, hash, finish, value);
  return size_query_fill(value, hash.value_size, [&](MutableBytes out) -> bool {
    if (std::holds_alternative<KeyBlockHash>(hash.state)) return fail(NTE_BAD_TYPE);
    (finish ? hash_finish : hash_update_value)(hash);
    copy_bytes(out, Bytes(hash.value).first(out.size()));
    return true;
  });
}

bool get_start_vector(const HashObject& hash, SizeQuery value) {
  const auto* gost = std::get_if<GostHash>(&hash.state);
  return require(gost != nullptr, NTE_BAD_TYPE) &&
         size_query_bytes(value, param_start_vector(*gost->set).bytes());
}

bool get_param_set(const HashObject& hash, SizeQuery value) {
  if (const auto* gost = std::get_if<GostHash>(&hash.state)) return size_query_text(value, gost->set->oid);
  if (const auto* mac = std::get_if<MacHash>(&hash.state)) {
    return size_query_text(value, mac->key.cipher_set->oid);
  }
  return fail(NTE_BAD_TYPE);
}

bool require_fresh(const HashObject& hash) { return require(!hash.started && !hash.finished, NTE_BAD_HASH); }

// A value that was set, or taken over no data, may be set again: it stands for no data of the hash's own.
bool set_value(HashObject& hash, const BYTE* data) {
  if (hash.algorithm != ALGID_GOST_HASH && !std::holds_alternative<ForeignDigest>(hash.state)) {
    return fail(NTE_BAD_TYPE);
  }
  if (!require(!hash.started, NTE_BAD_HASH) || !argument_present(data, hash.value_size)) return false;
  copy_bytes(hash.value, {data, hash.value_size});
  hash.finished = true;
  return true;
}

// A MAC of no bytes would match any message.
bool set_mac_size(HashObject& hash, const BYTE* data) {
  if (hash.algorithm != ALGID_GOST_MAC) return fail(NTE_BAD_TYPE);
  uint8_t size = 0;
  if (!argument_read(data, size) || !require(size >= 1 && size <= GOST_MAC_SIZE, NTE_BAD_LEN)) return false;
  hash.value_size = size;
  return true;
}

bool set_prf_string(HashObject& hash, OwnedBuffer PrfHash::*place, const BYTE* data) {
  auto* prf = std::get_if<PrfHash>(&hash.state);
  if (!prf) return fail(NTE_BAD_TYPE);
  Bytes string;
  if (!argument_blob(data, LONGEST_PRF_STRING, string) || !kernel_has_room(*hash.owner->account)) {
    return false;
  }
  prf->*place = secbuf_copy(string, HEAP_GENERAL);
  return prf->*place != nullptr;
}

bool set_param_set(HashObject& hash, const BYTE* oid) {
  if (!require_fresh(hash)) return false;
  if (auto* gost = std::get_if<GostHash>(&hash.state)) {
    const ParamSetRef set = argument_set(oid, PARAM_KIND_HASH);
    return set && hash_start_over(*gost, *set);
  }
  if (auto* mac = std::get_if<MacHash>(&hash.state)) {
    return replace_set(mac->key.cipher_set, argument_set(oid, PARAM_KIND_CIPHER));
  }
  return fail(NTE_BAD_TYPE);
}

}  // namespace

bool hash_get_param(ProviderContext& context, HashObject& hash, DWORD parameter, SizeQuery value) {
  switch (parameter) {
    case HP_ALGID: return size_query_word(value, hash.algorithm);
    case HP_HASHSIZE: return size_query_word(value, hash.value_size);
    case HP_HASHVAL:
    case HP_RUNNING_VALUE: return get_value(context, hash, parameter == HP_HASHVAL, value);
    case HP_START_VECTOR: return get_start_vector(hash, value);
    case HP_OWN_PARAM_SET:
    case HP_PARAM_SET:
    case HP_HASH_PARAM_SET: return get_param_set(hash, value);
    default: return fail(NTE_BAD_TYPE);
  }
}

bool hash_set_param(HashObject& hash, DWORD parameter, const BYTE* data) {
  switch (parameter) {
    case HP_HASHVAL: return set_value(hash, data);
    case HP_HASHSIZE: return set_mac_size(hash, data);
    case HP_TLS1PRF_LABEL: return set_prf_string(hash, &PrfHash::label, data);
    case HP_TLS1PRF_SEED: return set_prf_string(hash, &PrfHash::seed, data);
    case HP_OWN_PARAM_SET:
    case HP_PARAM_SET:
    case HP_HASH_PARAM_SET: return set_param_set(hash, data);
    case HP_REOPEN: hash.finished = false; return true;
    default: return fail(NTE_BAD_TYPE);
  }
}
