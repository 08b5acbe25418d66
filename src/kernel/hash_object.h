// Hash objects: three foreign digests, GOST R 34.11-94, the GOST 28147-89 MAC, and for TLS the pseudo-random
// function and the two key blocks.
#pragma once

#include "kernel/context.h"

// A TLS key block, as TLS 1.0 lays it out: these four secrets, then the client's and the server's IV. The
// short block's secrets are 32 bytes long, the long block's 48.
enum KeyBlockSecret : size_t { CLIENT_MAC_SECRET, SERVER_MAC_SECRET, CLIENT_WRITE_KEY, SERVER_WRITE_KEY };
constexpr size_t KEY_BLOCK_SECRETS = 4;
constexpr size_t KEY_BLOCK_IV_SIZE = GOST_BLOCK_SIZE;
constexpr size_t SHORT_KEY_BLOCK_SECRET_SIZE = 32;
constexpr size_t LONG_KEY_BLOCK_SECRET_SIZE = 48;

constexpr size_t key_block_secret_size(ALG_ID block) {
  return block == ALGID_KEY_BLOCK_144 ? SHORT_KEY_BLOCK_SECRET_SIZE : LONG_KEY_BLOCK_SECRET_SIZE;
}

constexpr size_t key_block_size(ALG_ID block) {
  return KEY_BLOCK_SECRETS * key_block_secret_size(block) + 2 * KEY_BLOCK_IV_SIZE;
}
static_assert(key_block_size(ALGID_KEY_BLOCK_144) == 144 && key_block_size(ALGID_KEY_BLOCK_208) == 208);

// The key is that of a MAC, or the master key of the TLS algorithms; the others ignore it.
OwnedHash hash_create(ProviderContext& context, ALG_ID algorithm, const KeyObject* key);
// The copy of a digest goes on from where its source stands; that of a MAC starts afresh.
OwnedHash hash_duplicate(ProviderContext& context, const HashObject& hash);

// Replaces the state of a GOST R 34.11-94 hash by a new one over the set.
bool hash_start_over(GostHash& state, const ParamSet& set);

bool hash_data(HashObject& hash, Bytes data);
bool hash_session_key(HashObject& hash, const KeyObject& key, DWORD flags);

// For digests and MACs: both bring `value` up to date unless the hash is finished. Only the first leaves a
// digest open; a MAC is finished by either, and starts afresh if it is reopened.
void hash_update_value(HashObject& hash);
void hash_finish(HashObject& hash);

// GOST R 34.11-94 of one message.
void hash_digest(const ParamSet& set, Bytes data, HashValue& digest);
