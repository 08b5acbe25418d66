// A credential of the own engine: a certificate or none, a use, and the provider context that holds the key.
// All acquisitions of the same certificate for the same use share one.
#pragma once

#include "tls/csp_binding.h"
#include "tls/global_lock.h"
#include "tls/issuer_list.h"

struct TlsSession;

constexpr ULONG CRED_INBOUND = SECPKG_CRED_INBOUND;
constexpr ULONG CRED_OUTBOUND = SECPKG_CRED_OUTBOUND;

constexpr size_t MAX_CACHED_SESSIONS = 32;

struct SessionCache {
  RwLock lock;
  // The callers' handles to the credential. Nothing is cached without one: a session holds its credential,
  // and nobody would be left to break that circle.
  unsigned open_handles;
  std::array<TlsSession*, MAX_CACHED_SESSIONS> sessions;  // the oldest first, each with a reference
  size_t count;
};

struct TlsCredential {
  // Fixed once the set-up has ended.
  ULONG use;
  bool failed;
  CertContext certificate;
  CertChain chain;
  CspBinding binding;
  AsnNameStack issuers;  // of an inbound credential
  CertStore proxies;

  Handle set_up_ended;
  LONG references;
  TlsCredential* next;  // in the package's list
  SessionCache cache;
};

void tls_credential_release(TlsCredential* credential);
using CredentialRef = Owned<TlsCredential, tls_credential_release>;

// Null if the key cannot be opened, or the certificate has no good chain for the use.
CredentialRef tls_credential_acquire(const void* auth_data, ULONG use);

// Another reference, for a caller that holds one.
CredentialRef tls_credential_share(TlsCredential& credential);
