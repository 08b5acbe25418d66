#include "tls/session.h"

namespace {

SessionRef share(TlsSession& session) {
  InterlockedIncrement(&session.references);
  return SessionRef(&session);
}

std::span<TlsSession*> entries_of(SessionCache& cache) { return {cache.sessions.data(), cache.count}; }

template <class Matches>
SessionRef lookup(SessionCache& cache, time_t now, Matches matches) {
  const LockGuard guard(cache.lock);
  const auto entries = entries_of(cache);
  const auto newest = std::find_if(entries.rbegin(), entries.rend(), matches);
  if (newest == entries.rend()) return nullptr;

  TlsSession& session = **newest;
  if (now <= session.cached_at + SESSION_LIFETIME) return share(session);
  tls_session_uncache(session);
  return nullptr;
}

}  // namespace

SessionRef tls_session_new(TlsCredential& credential, const char* target_name) {
  SessionRef session(cryptmem_new<TlsSession>());
  if (!session) return nullptr;
  session->references = 1;
  rwlock_init(session->lock);
  session->credential = tls_credential_share(credential);
  if (!target_name) return session;
  session->target_name = cryptmem_text(target_name);
  return session->target_name ? std::move(session) : nullptr;
}

void tls_session_release(TlsSession* session) {
  if (InterlockedDecrement(&session->references) != 0) return;
  rwlock_delete(session->lock);
  cryptmem_delete(session);
}

SessionRef tls_session_lookup(TlsCredential& credential, Bytes id, time_t now) {
  return lookup(credential.cache, now, [&](const TlsSession* session) {
    return !session->target_name && std::ranges::equal(tls_session_id(*session), id);
  });
}

SessionRef tls_session_lookup(TlsCredential& credential, const char* target_name, time_t now) {
  return lookup(credential.cache, now, [&](const TlsSession* session) {
    return session->target_name && std::strcmp(session->target_name.get(), target_name) == 0;
  });
}

void tls_session_cache(TlsSession& session, time_t now) {
  SessionCache& cache = session.credential->cache;
  const LockGuard guard(cache.lock);
  if (session.cached || session.id_size == 0 || cache.open_handles == 0) return;
  if (cache.count == MAX_CACHED_SESSIONS) tls_session_uncache(*cache.sessions.front());
  session.cached = true;
  session.cached_at = now;
  cache.sessions[cache.count++] = share(session).release();
}

void tls_session_uncache(TlsSession& session) {
  SessionCache& cache = session.credential->cache;
  const LockGuard guard(cache.lock);
  const auto entries = entries_of(cache);
  if (std::remove(entries.begin(), entries.end(), &session) == entries.end()) return;
  --cache.count;
  tls_session_release(&session);
}

bool tls_session_in_cache(const TlsSession& session) {
  SessionCache& cache = session.credential->cache;
  const LockGuard guard(cache.lock);
  return std::ranges::count(entries_of(cache), &session) != 0;
}

void tls_session_cache_open(TlsCredential& credential) {
  const LockGuard guard(credential.cache.lock);
  ++credential.cache.open_handles;
}

void tls_session_cache_close(TlsCredential& credential) {
  SessionCache& cache = credential.cache;
  const LockGuard guard(cache.lock);
  --cache.open_handles;
  while (cache.count != 0) tls_session_uncache(*cache.sessions.front());
}
