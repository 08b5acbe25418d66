// InitializeSecurityContext and AcceptSecurityContext of the own engine.
//
// A call takes one record from the first input buffer and reports in the second what it has left or still
// needs. It always allocates its output. After ApplyControlToken it yields a close_notify and nothing else.
#pragma once

#include "tls/context.h"

// For char and wchar_t. Both have the server's certificate checked against the target name, but only the
// first resumes sessions by it.
//
// SEC_I_INCOMPLETE_CREDENTIALS says that the server wants a certificate. The caller repeats the call, with a
// credential that has one or with the same; if it repeats the input too, that call only reports what is left
// of it.
template <class Char>
SECURITY_STATUS WINAPI ssp_initialize_security_context(CredHandle* credential, CtxtHandle* context,
                                                       Char* target_name, ULONG requests, ULONG reserved1,
                                                       ULONG representation, SecBufferDesc* input,
                                                       ULONG reserved2, CtxtHandle* new_context,
                                                       SecBufferDesc* output, ULONG* attributes,
                                                       TimeStamp* expiry);

// What a client context has made of its server's answers so far. A context that is not there has no server
// that it could follow.
TlsServerChoice ssp_server_choice(const CtxtHandle* context);

// The credential has a certificate, or it would not be on this route. A completed context yields a
// HelloRequest.
SECURITY_STATUS WINAPI ssp_accept_security_context(CredHandle* credential, CtxtHandle* context,
                                                   SecBufferDesc* input, ULONG requests, ULONG representation,
                                                   CtxtHandle* new_context, SecBufferDesc* output,
                                                   ULONG* attributes, TimeStamp* expiry);
