// The ClientKeyExchange. The client's provider draws the premaster secret and wraps it for each recipient
// under a key that Diffie-Hellman gives: of the recipient's certificate key with an ephemeral key, or with
// the key of the client's own certificate where that was asked for and has the same parameters.
//
// Both functions leave the premaster secret as the session's master key, and say in the handshake's
// `static_agreement` which kind it was for the server.
#pragma once

#include "tls/context.h"

bool tls_write_key_exchange(TlsContext& context);
bool tls_read_key_exchange(TlsContext& context, Bytes body);
