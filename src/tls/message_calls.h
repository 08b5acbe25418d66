// EncryptMessage and DecryptMessage of the own engine. Both work in the caller's buffers, on one record a
// call, and only under the keys of a completed handshake.
#pragma once

#include "tls/context.h"

// The buffers are header, data and trailer, by position. Empty data makes no record.
SECURITY_STATUS tls_encrypt_message(TlsContext& context, std::span<SecBuffer> message);

// Takes the first SECBUFFER_DATA of four or more buffers, and leaves header, data, trailer and the bytes
// behind the record in the first four. A record that is no application data leaves the data buffer with no
// bytes.
//
// After SEC_I_RENEGOTIATE a client calls InitializeSecurityContext without input. A server passes the
// SECBUFFER_EXTRA, which then begins with the record itself, to AcceptSecurityContext.
SECURITY_STATUS tls_decrypt_message(TlsContext& context, std::span<SecBuffer> message);
