// From the master key to the record keys and the Finished values. The provider does all of the arithmetic; no
// secret ever enters this process.
#pragma once

#include "tls/context.h"

// Begins a handshake with a new hash, and forgets all about the one before.
bool tls_start_handshake_hash(TlsContext& context);

// The digest of every message so far, those that are still queued included. The hash stays open.
bool tls_handshake_hash_value(TlsContext& context, HandshakeDigest& digest);

// A copy of the hash so far in the provider of the session's credential, to sign or to verify. Where the
// handshake began with that credential it is a duplicate of the running hash. A client that took its
// certificate late began with another, whose provider keeps the running hash: it gets a hash set to the
// digest.
CspHash tls_handshake_hash_to_sign(TlsContext& context);

// Turns the session's premaster secret into the master secret.
bool tls_derive_master_secret(TlsContext& context);

// Each switches the keys of its direction.
bool tls_send_change_cipher_spec(TlsContext& context);
SECURITY_STATUS tls_read_change_cipher_spec(TlsContext& context, Bytes body);

bool tls_send_finished(TlsContext& context);
SECURITY_STATUS tls_check_finished(const TlsContext& context, Bytes body);
