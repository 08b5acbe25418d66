#include "kernel/operation_rules.h"

#include <algorithm>

namespace {

// clang-format off
constexpr OperationRules RULES[] = {
    {Operation::CPAcquireContext, GATED, NTE_KEYSET_ENTRY_BAD,
     {NTE_BAD_FLAGS, NTE_BAD_KEYSET, NTE_BAD_KEYSET_PARAM, NTE_BAD_SIGNATURE, NTE_EXISTS, NTE_KEYSET_NOT_DEF,
      NTE_NO_MEMORY, NTE_PROVIDER_DLL_FAIL}},
    {Operation::CPReleaseContext, UNGATED, NTE_BAD_UID,
     {NTE_BAD_FLAGS}},
    {Operation::CPGetProvParam, UNGATED, NTE_BAD_TYPE,
     {ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, NTE_BAD_FLAGS, NTE_BAD_UID}},
    {Operation::CPSetProvParam, UNGATED, NTE_FAIL,
     {NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_UID}},
    {Operation::CPGenKey, GATED, NTE_FAIL,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_UID, NTE_PERM, NTE_SILENT_CONTEXT}},
    {Operation::CPDestroyKey, UNGATED, NTE_BAD_KEY,
     {NTE_BAD_UID}},
    {Operation::CPCreateHash, GATED, NTE_BAD_ALGID,
     {NTE_BAD_FLAGS, NTE_BAD_KEY, NTE_NO_MEMORY}},
    {Operation::CPDestroyHash, UNGATED, NTE_BAD_HASH,
     {NTE_BAD_ALGID, NTE_BAD_UID}},
    {Operation::CPEncrypt, GATED, NTE_FAIL,
     {NTE_BAD_ALGID, NTE_BAD_DATA, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_BAD_KEY, NTE_BAD_LEN,
      NTE_BAD_UID, NTE_DOUBLE_ENCRYPT, NTE_NO_MEMORY}},
    {Operation::CPDecrypt, GATED, NTE_FAIL,
     {NTE_BAD_ALGID, NTE_BAD_DATA, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_KEY, NTE_BAD_LEN, NTE_BAD_UID,
      NTE_DOUBLE_ENCRYPT}},
    {Operation::CPDeriveKey, GATED, NTE_FAIL,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_BAD_UID, NTE_SILENT_CONTEXT}},
    {Operation::CPDuplicateKey, UNGATED, NTE_BAD_KEY,
     {ERROR_CALL_NOT_IMPLEMENTED, ERROR_INVALID_PARAMETER}},
    {Operation::CPDuplicateHash, UNGATED, NTE_BAD_HASH,
     {ERROR_CALL_NOT_IMPLEMENTED, ERROR_INVALID_PARAMETER}},
    {Operation::CPExportKey, GATED, NTE_BAD_KEY_STATE,
     {ERROR_MORE_DATA, NTE_BAD_FLAGS, NTE_BAD_KEY, NTE_BAD_PUBLIC_KEY, NTE_BAD_TYPE, NTE_BAD_UID, NTE_NO_KEY}},
    {Operation::CPGenRandom, UNGATED, NTE_FAIL,
     {NTE_BAD_UID}},
    {Operation::CPGetHashParam, UNGATED, NTE_BAD_HASH,
     {ERROR_MORE_DATA, NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_UID}},
    {Operation::CPGetKeyParam, UNGATED, NTE_BAD_KEY,
     {ERROR_MORE_DATA, NTE_BAD_FLAGS, NTE_NO_KEY, NTE_BAD_TYPE, NTE_BAD_UID}},
    {Operation::CPGetUserKey, UNGATED, NTE_NO_KEY,
     {NTE_BAD_KEY, NTE_BAD_UID}},
    {Operation::CPHashData, GATED, NTE_FAIL,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_BAD_KEY, NTE_BAD_LEN, NTE_BAD_UID,
      NTE_NO_MEMORY}},
    {Operation::CPHashSessionKey, GATED, NTE_FAIL,
     {NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_HASH_STATE, NTE_BAD_KEY, NTE_BAD_UID}},
    {Operation::CPImportKey, GATED, NTE_BAD_TYPE,
     {NTE_BAD_ALGID, NTE_BAD_DATA, NTE_BAD_FLAGS, NTE_BAD_UID, NTE_BAD_VER}},
    {Operation::CPSetHashParam, UNGATED, NTE_FAIL,
     {NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_TYPE, NTE_BAD_UID}},
    {Operation::CPSetKeyParam, UNGATED, NTE_FAIL,
     {NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_UID}},
    {Operation::CPSignHash, GATED, NTE_NO_KEY,
     {ERROR_MORE_DATA, NTE_BAD_ALGID, NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_UID, NTE_NO_MEMORY}},
    {Operation::CPVerifySignature, GATED, NTE_BAD_SIGNATURE,
     {NTE_BAD_FLAGS, NTE_BAD_HASH, NTE_BAD_KEY, NTE_BAD_UID, NTE_NO_MEMORY}},
};
// clang-format on

static_assert(std::size(RULES) == sizeof(CspOperationTable) / sizeof(void*));
static_assert(std::ranges::all_of(RULES, [](const OperationRules& row) {
  return &row == &RULES[static_cast<size_t>(row.operation)];
}));

}  // namespace

const OperationRules& operation_rules(Operation operation) { return RULES[static_cast<size_t>(operation)]; }

DWORD operation_reported_code(Operation operation, DWORD code) {
  const OperationRules& rules = operation_rules(operation);
  const bool allowed = code != ERROR_SUCCESS && std::ranges::count(rules.other_codes, HRESULT(code)) > 0;
  return allowed ? code : rules.default_code;
}
