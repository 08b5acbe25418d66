// Where the key service listens, and the generated declarations of its interface.
#pragma once

#include <windows.h>

#include "service/rpc/key_service.h"

inline constexpr char RPC_PROTOCOL[] = "ncalrpc";
inline constexpr char RPC_ENDPOINT[] = "VozaZuzOVI";

// How many procedures the service has, asked as a provider parameter that the manager routine answers itself.
// A service of the first release has 25 and answers NTE_BAD_TYPE. A client asks before it calls a procedure
// added since: Wine's runtime answers a procedure beyond the interface with a fault and then with the request
// itself, which the next call on the connection takes for its reply.
constexpr DWORD PP_SERVICE_PROCEDURES = 0x4E560001;
constexpr RpcWord RPC_PROCEDURE_COUNT = 27;

// The RPC runtime's type for a text that it only reads.
inline RPC_CSTR rpc_text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }
