// Reading what a caller passed. Any local program can call, so no argument may lead to a fault: each of
// these refuses a missing pointer, with ERROR_INVALID_PARAMETER, and takes a pointer of any alignment.
#pragma once

#include "paramset/registry.h"

// return require(flags == 0, NTE_BAD_FLAGS) && ...
inline bool require(bool condition, DWORD code) {
  if (!condition) SetLastError(code);
  return condition;
}

// No bytes need no pointer.
inline bool argument_present(const void* data, size_t length) {
  return require(data || length == 0, ERROR_INVALID_PARAMETER);
}

// A word, an array or a record.
template <PlainData T>
bool argument_read(const BYTE* data, T& value) {
  if (!data) return fail(ERROR_INVALID_PARAMETER);
  std::memcpy(&value, data, sizeof value);
  return true;
}

// The bytes of a CRYPT_DATA_BLOB; more than `longest` are NTE_BAD_LEN.
bool argument_blob(const BYTE* data, size_t longest, Bytes& contents);

// The set that a dotted OID names, if it is known as one of this kind, or as one with p, q and a. Otherwise
// NTE_BAD_TYPE. The set is pinned.
ParamSetRef argument_set(const BYTE* oid, ParamSetKind kind);
ParamSetRef argument_key_set(const BYTE* oid);

// Puts a set into its place. Without one, the place keeps what it has and the last error stays.
bool replace_set(ParamSetRef& place, ParamSetRef set);
