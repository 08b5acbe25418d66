#include "kernel/arguments.h"

#include <algorithm>

namespace {

// The table is asked, and not the set that the lookup gives, because one OID stands under two kinds.
template <class Accepts>
ParamSetRef named_set(const BYTE* data, Accepts accepts_kind) {
  if (!data) return fail(ERROR_INVALID_PARAMETER);
  const char* oid = reinterpret_cast<const char*>(data);
  const bool known = std::ranges::any_of(PARAM_SET_TABLE, [&](const ParamSetDescriptor& row) {
    return accepts_kind(row.kind) && std::strcmp(row.oid, oid) == 0;
  });
  if (!known) return fail(NTE_BAD_TYPE);
  ParamSetRef set = param_lookup(PARAM_KIND_ANY, oid);
  if (!set) return fail(NTE_FAIL);
  return set;
}

}  // namespace

bool argument_blob(const BYTE* data, size_t longest, Bytes& contents) {
  CRYPT_DATA_BLOB blob;
  if (!argument_read(data, blob) || !argument_present(blob.pbData, blob.cbData)) return false;
  if (blob.cbData > longest) return fail(NTE_BAD_LEN);
  contents = {blob.pbData, blob.cbData};
  return true;
}

ParamSetRef argument_set(const BYTE* oid, ParamSetKind kind) {
  return named_set(oid, [kind](ParamSetKind actual) { return actual == kind; });
}

ParamSetRef argument_key_set(const BYTE* oid) { return named_set(oid, param_kind_is_key); }

bool replace_set(ParamSetRef& place, ParamSetRef set) {
  if (!set) return false;
  place = std::move(set);
  return true;
}
