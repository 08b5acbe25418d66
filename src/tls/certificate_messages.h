// The handshake messages that carry certificates.
//
// With suite 0x0021 a Certificate message is one bare certificate, or nothing. With 0x0031 it is the usual
// list, and a ServerKeyExchange may follow with the DER list of the server's proxies.
#pragma once

#include "tls/context.h"

// The credential's certificate, and in a list the rest of its chain without the root.
bool tls_write_certificate_message(TlsContext& context);

// `certificate` stays null if the message has none. The rest of a list goes into the certificate's store.
SECURITY_STATUS tls_read_certificate_message(CipherSuite suite, Bytes body, CertContext& certificate);

// Writes nothing if the credential has no proxies.
bool tls_write_proxy_list(TlsContext& context);

// Adds the acceptable ones to the session's proxies. A body that is no such list names none.
SECURITY_STATUS tls_read_proxy_list(TlsSession& session, Bytes body);
