// GOST R 34.10-94 and Diffie-Hellman key pairs, and imported public keys.
#pragma once

#include "kernel/context.h"

constexpr DWORD KEY_PAIR_PERMISSIONS = PERMISSION_AS_GIVEN | CRYPT_IMPORT_KEY | CRYPT_READ | CRYPT_WRITE;

// The sizes that the upper half of CPGenKey's flags may ask for.
constexpr WORD SHORT_KEY_BITS = 512;
constexpr WORD FULL_KEY_BITS = 1024;

// Every q is above 2^255, so at least every second draw of a number below it succeeds. This many failures in
// a row mean that something is broken.
constexpr int MAX_NUMBER_DRAWS = 128;

// A pair that has no values yet. Of the flags, CRYPT_EXPORTABLE counts.
OwnedKey keypair_create(ALG_ID algorithm, DWORD permissions, DWORD flags, const ParamSet& key_set,
                        const ParamSet& hash_set);
// An ALGID_EPHEMERAL_EXCHANGE pair over the context's sets; with CRYPT_PREGEN its values are left open.
OwnedKey keypair_create_ephemeral(ProviderContext& context, DWORD flags);
// Of a pair that has both values.
OwnedKey keypair_duplicate(ProviderContext& context, const KeyObject& key);

// These fix the private value and compute the public one. An x that is a multiple of q is NTE_FAIL.
bool keypair_set_private(KeyObject& key, OwnedSecret x);
bool keypair_draw_private(ProviderContext& context, KeyObject& key);

// The key's pair part, if it is a pair (else NTE_BAD_KEY) whose values are fixed (else NTE_BAD_KEY_STATE).
const KeyPair* keypair_ready(const KeyObject& key);

// The length of p and of the public value, in bytes.
inline size_t keypair_size(const KeyPair& pair) { return pair.key_set->descriptor->numbers->p.size(); }

// By OID, because one set stands in the registry both for signatures and for exchange.
inline bool same_set(const ParamSet& a, const ParamSet& b) { return std::string_view(a.oid) == b.oid; }

// The ALGID_AGREED_KEY of Diffie-Hellman between the own private value and the peer's public one.
OwnedKey keypair_agree(ProviderContext& context, const KeyObject& own, const KeyPair& peer);

bool keypair_get_param(ProviderContext& context, const KeyObject& key, DWORD parameter, SizeQuery value);
bool keypair_set_param(ProviderContext& context, KeyObject& key, DWORD parameter, const BYTE* data);
