// Reading the records that are not application data, and the handshake messages in them.
//
// A call into the engine brings at most one record. A record may hold several messages, and a message may
// span records. It enters the handshake hash when it is taken.
#pragma once

#include "tls/context.h"

// Takes the context's input record. Handshake bytes are buffered and a ChangeCipherSpec switches the read
// keys. A close_notify gives SEC_I_CONTEXT_EXPIRED, a fatal alert SEC_E_CONTEXT_EXPIRED; other alerts are
// ignored.
SECURITY_STATUS tls_read_record(TlsContext& context);

// Takes the next message, reading the input record if that is needed. SEC_I_CONTINUE_NEEDED means that it is
// not all there yet, and CRYPT_E_INVALID_MSG_TYPE that another message comes first, which stays in place.
SECURITY_STATUS tls_read_handshake_message(TlsContext& context, HandshakeType type, TlsMessageBuffer& body);
