// The handles that the package gives out. Each is {0, id} and names a wrapper that says which engine serves
// it and holds that engine's own handle.
#pragma once

#include "tls/cryptmem.h"
#include "tls/ssp_types.h"

enum Route {
  ROUTE_OWN = 1,
  ROUTE_PLATFORM = 2,
  ROUTE_BOTH = 3,  // until the server's first answer shows which engine can go on
};

enum HandleKind { CREDENTIAL_HANDLE, CONTEXT_HANDLE };

struct DispatchHandle {
  HandleKind kind;
  Route route;
  SecHandle own = NO_HANDLE;
  SecHandle platform = NO_HANDLE;
  uint32_t id = 0;
};

bool ssp_handle_table_init();
// Frees the table, but not the wrappers that are still in it.
void ssp_handle_table_done();

CryptMemory<DispatchHandle> ssp_handle_new(HandleKind kind, Route route);

// Takes the wrapper over and names it in `handle`. If the table is full and cannot grow, the wrapper stays
// the caller's.
[[nodiscard]] bool ssp_handle_insert(SecHandle& handle, CryptMemory<DispatchHandle>& wrapper);

// Null unless the handle names a wrapper of that kind. Nothing keeps another thread from removing it: as
// everywhere in SSPI, a handle must not be freed while it is in use.
DispatchHandle* ssp_handle_lookup(const SecHandle* handle, HandleKind kind);

// Takes the wrapper that the handle names out of the table, in the same step as it finds it, and invalidates
// the handle. Of two threads that release one handle, only one gets the wrapper; the other gets null, as for
// a handle that names no wrapper of that kind.
CryptMemory<DispatchHandle> ssp_handle_take(SecHandle* handle, HandleKind kind);
