// The own engine behind SSPI's calling conventions. Only the dispatcher calls it, so its handles are always
// good or NO_HANDLE. They are {0, address of the record}.
#pragma once

#include "tls/context.h"
#include "tls/function_table.h"

template <class Char>
const SspTable<Char>& ssp_own_table();

template <class Record>
SecHandle ssp_own_handle(Record* record) {
  return {0, reinterpret_cast<ULONG_PTR>(record)};
}

template <class Record>
Record* ssp_own_record(const SecHandle* handle) {
  return handle && handle->dwUpper != NO_HANDLE.dwUpper ? reinterpret_cast<Record*>(handle->dwUpper)
                                                        : nullptr;
}

inline TlsCredential* ssp_cred_from_handle(const CredHandle* handle) {
  return ssp_own_record<TlsCredential>(handle);
}
inline TlsContext* ssp_ctx_from_handle(const CtxtHandle* handle) {
  return ssp_own_record<TlsContext>(handle);
}
