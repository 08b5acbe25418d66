// A client's way to a local RPC server.
#pragma once

#include "service/rpc/endpoint.h"
#include "support/owned.h"

void rpc_binding_free(RPC_BINDING_HANDLE binding);
using RpcBinding = OwnedHandle<RPC_BINDING_HANDLE, rpc_binding_free>;

// Does not connect: a server that is not there shows in the first call. A context handle does not need the
// binding that it was acquired through.
RpcBinding rpc_bind(const char* endpoint);
