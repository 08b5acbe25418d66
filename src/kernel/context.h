// What CPAcquireContext creates and every other operation works in.
#pragma once

#include <atomic>

#include "carrier/container.h"
#include "core/random.h"
#include "kernel/callers.h"
#include "kernel/objects.h"

constexpr size_t CONTAINER_NAME_SIZE = 64;

struct ContextSets {
  ParamSetRef hash;
  ParamSetRef cipher;
  ParamSetRef signature;
  ParamSetRef exchange;
};

struct EnumerationCursors {
  size_t algorithms;
  size_t algorithms_extended;
  size_t param_sets;
};

struct ProviderContext : ObjectHeader {
  std::array<char, CONTAINER_NAME_SIZE + 1> name;
  DWORD flags;             // those of the acquisition
  CallerAccount* account;  // of the caller that acquired it, to which all that it holds is charged

  // All of these are pinned in the registry.
  ContextSets default_sets;    // never empty
  ContextSets container_sets;  // those of the container's keys; they go before the defaults

  OwnedGenerator generator;
  OwnedContainerState container;  // none in a verification-only context

  // These are on no list and have no handle: callers get copies.
  OwnedKey default_key;  // stands for a zero key handle in an export or import
  OwnedKey signature_pair;
  OwnedKey exchange_pair;
  OwnedKey stored_session_key;  // the exchange private key as a cipher key

  ObjectHeader* objects;  // the keys and hashes that callers hold
  EnumerationCursors cursors;

  RwLock lock;  // held around every operation
  // One until the release, and one for each operation that holds the lock or waits for it.
  std::atomic<uint32_t> references;
};

// Ends the context's handle and its objects. The rest goes with the last reference.
void create_context_release(ProviderContext* context);
using OwnedContext = Owned<ProviderContext, create_context_release>;

// With the default sets, a generator that is not yet seeded, and nothing else. It holds the account.
OwnedContext context_create(CallerAccount& account, DWORD flags);

// The context behind a handle with one more reference, or null.
ProviderContext* context_reference(HCRYPTPROV handle);
void context_dereference(ProviderContext* context);

// The sets that new keys and hashes are made over.
const ParamSet& context_hash_set(const ProviderContext& context);
const ParamSet& context_cipher_set(const ProviderContext& context);
const ParamSet& context_exchange_set(const ProviderContext& context);

// Stirs bytes of the root generator into the context's.
bool context_reseed(ProviderContext& context, bool test_statistics);
