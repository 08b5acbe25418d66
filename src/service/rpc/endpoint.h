// Where the key service listens, and the generated declarations of its interface.
#pragma once

#include <windows.h>

#include "service/rpc/key_service.h"

inline constexpr char RPC_PROTOCOL[] = "ncalrpc";
inline constexpr char RPC_ENDPOINT[] = "VozaZuzOVI";

// The RPC runtime's type for a text that it only reads.
inline RPC_CSTR rpc_text(const char* text) { return reinterpret_cast<RPC_CSTR>(const_cast<char*>(text)); }
