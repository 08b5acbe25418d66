// The key service's RPC server, as its two hosts see it.
#pragma once

#include "service/rpc/endpoint.h"

constexpr unsigned RPC_MAX_CALLS = 20;

// Takes a printf format.
using RpcTrace = void (*)(const char* format, ...);

// Opens the endpoint and starts to serve on the runtime's threads. The kernel's global lock must exist.
// A failure leaves the runtime's status in the thread's last error.
bool rpc_server_listen(RpcTrace trace);

// Defined by the host, like MIDL_user_allocate and MIDL_user_free. Every operation runs between the two;
// where the first fails, the call fails with the last error that it left.
bool ServiceImpersonate();
void ServiceRevert();
