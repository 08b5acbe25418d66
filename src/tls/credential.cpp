#include "tls/credential.h"

#include "tls/auth_data.h"
#include "tls/proxies.h"

namespace {

TlsCredential* newest_credential;  // guarded by ssp_global_lock

CredentialRef find_shared(const CERT_CONTEXT& certificate, ULONG use) {
  for (TlsCredential* other = newest_credential; other; other = other->next) {
    if (other->certificate && other->use == use &&
        std::ranges::equal(tls_certificate_der(*other->certificate), tls_certificate_der(certificate))) {
      return tls_credential_share(*other);
    }
  }
  return nullptr;
}

CredentialRef create_listed(CertContext certificate, ULONG use) {
  Handle event(CreateEventA(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr));
  CredentialRef credential(event ? cryptmem_new<TlsCredential>() : nullptr);
  if (!credential) return nullptr;
  credential->use = use;
  credential->certificate = std::move(certificate);
  credential->set_up_ended = std::move(event);
  credential->references = 1;
  credential->next = std::exchange(newest_credential, credential.get());
  rwlock_init(credential->cache.lock);
  return credential;
}

// The count reaches zero only under the lock, so a credential that is found in the list is alive.
bool unlist_if_last(TlsCredential& credential) {
  const LockGuard guard(ssp_global_lock);
  if (InterlockedDecrement(&credential.references) != 0) return false;
  TlsCredential** link = &newest_credential;
  while (*link != &credential) link = &(*link)->next;
  *link = credential.next;
  return true;
}

bool build_own_chain(TlsCredential& credential) {
  std::array<const char*, 2> usages{};
  size_t count = 0;
  if (credential.use & CRED_INBOUND) usages[count++] = szOID_PKIX_KP_SERVER_AUTH;
  if (credential.use & CRED_OUTBOUND) usages[count++] = szOID_PKIX_KP_CLIENT_AUTH;
  return tls_chain_build(*credential.certificate, {usages.data(), count}, nullptr, credential.chain) ==
         SEC_E_OK;
}

bool set_up(TlsCredential& credential, HCERTSTORE caller_roots) {
  if (!tls_csp_acquire(credential.binding, credential.certificate.get())) return false;
  if (credential.certificate && !build_own_chain(credential)) return false;
  if (credential.use & CRED_INBOUND) {
    credential.issuers = tls_issuer_list_make(credential.chain.get(), caller_roots);
    if (!credential.issuers) return false;
  }
  credential.proxies = tls_local_proxies();
  return credential.proxies != nullptr;
}

}  // namespace

CredentialRef tls_credential_acquire(const void* auth_data, ULONG use) {
  CertContext certificate = ssp_auth_data_certificate(auth_data);
  CredentialRef credential;
  bool shared = false;
  {
    const LockGuard guard(ssp_global_lock);
    if (certificate) credential = find_shared(*certificate, use);
    shared = credential != nullptr;
    if (!shared) credential = create_listed(std::move(certificate), use);
  }
  if (!credential) return nullptr;

  // Opening a container may wait for the user, so it happens outside the lock.
  if (shared) {
    WaitForSingleObject(credential->set_up_ended.get(), INFINITE);
  } else {
    credential->failed = !set_up(*credential, ssp_auth_data_root_store(auth_data));
    SetEvent(credential->set_up_ended.get());
  }
  return credential->failed ? nullptr : std::move(credential);
}

CredentialRef tls_credential_share(TlsCredential& credential) {
  InterlockedIncrement(&credential.references);
  return CredentialRef(&credential);
}

void tls_credential_release(TlsCredential* credential) {
  if (!unlist_if_last(*credential)) return;
  tls_csp_release_context(credential->binding);
  rwlock_delete(credential->cache.lock);
  cryptmem_delete(credential);
}
