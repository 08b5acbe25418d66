// Sessions, and each credential's cache of those that can be resumed.
//
// A session belongs to one context until its handshake is complete. From then on other contexts may share it,
// and only its master key's randoms change.
#pragma once

#include <ctime>

#include "tls/credential.h"

constexpr size_t MAX_SESSION_ID_SIZE = 32;
constexpr time_t SESSION_LIFETIME = 1200;  // seconds from the full handshake

struct TlsSession {
  CredentialRef credential;
  CspKey master_key;
  CertContext peer_certificate;
  std::array<uint8_t, MAX_SESSION_ID_SIZE> id;
  size_t id_size;

  // Of a client's session.
  CryptMemory<char> target_name;
  AsnNameStack issuers;  // that the server asked for
  CertStore proxies;     // that get the premaster secret too

  bool cached;  // stays set when the session leaves the cache
  time_t cached_at;
  LONG references;
  RwLock lock;  // held while the master key has one context's randoms
};

void tls_session_release(TlsSession* session);
using SessionRef = Owned<TlsSession, tls_session_release>;

// `target_name` may be null.
SessionRef tls_session_new(TlsCredential& credential, const char* target_name);

inline Bytes tls_session_id(const TlsSession& session) { return {session.id.data(), session.id_size}; }

// A server finds its sessions by id and a client by target name; neither finds the other's.
SessionRef tls_session_lookup(TlsCredential& credential, Bytes id, time_t now);
SessionRef tls_session_lookup(TlsCredential& credential, const char* target_name, time_t now);

// A full cache drops its oldest session. One without an id, or that was cached before, is left out.
void tls_session_cache(TlsSession& session, time_t now);
void tls_session_uncache(TlsSession& session);
bool tls_session_in_cache(const TlsSession& session);

// A caller gets or frees a handle to the credential. Freeing any one empties the cache.
void tls_session_cache_open(TlsCredential& credential);
void tls_session_cache_close(TlsCredential& credential);
