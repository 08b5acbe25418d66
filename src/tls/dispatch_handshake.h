// The dispatcher's two handshake calls.
//
// A client on ROUTE_BOTH sends the platform's ClientHello, which the own engine adopts. Both engines then
// read the server's records until the own engine can tell from them which one the server speaks: the own
// engine's once a ServerHello with a GOST suite is whole, the platform's on anything else.
#pragma once

#include "tls/handle_table.h"

// For char and wchar_t.
template <class Char>
SECURITY_STATUS WINAPI ssp_dispatch_initialize_security_context(
    CredHandle* credential, CtxtHandle* context, Char* target_name, ULONG requests, ULONG reserved1,
    ULONG representation, SecBufferDesc* input, ULONG reserved2, CtxtHandle* new_context,
    SecBufferDesc* output, ULONG* attributes, TimeStamp* expiry);

SECURITY_STATUS WINAPI ssp_dispatch_accept_security_context(CredHandle* credential, CtxtHandle* context,
                                                            SecBufferDesc* input, ULONG requests,
                                                            ULONG representation, CtxtHandle* new_context,
                                                            SecBufferDesc* output, ULONG* attributes,
                                                            TimeStamp* expiry);

// Deletes the context of each engine on the wrapper's route. With both, the result is the own one's.
SECURITY_STATUS ssp_delete_engine_contexts(DispatchHandle& wrapper);
