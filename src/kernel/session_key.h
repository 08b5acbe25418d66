// GOST 28147-89 keys: they encrypt data, key MACs and, once switched to it, wrap other keys.
#pragma once

#include "kernel/context.h"

constexpr DWORD SESSION_KEY_PERMISSIONS = CRYPT_ENCRYPT | CRYPT_DECRYPT | CRYPT_READ | CRYPT_WRITE |
                                          CRYPT_MAC | CRYPT_EXPORT_KEY | CRYPT_IMPORT_KEY;

// An ALGID_GOST_CIPHER key with a random IV, over the given set or else the context's. A null secret makes
// it fail with the last error unchanged.
OwnedKey sesskey_create(ProviderContext& context, OwnedSecret secret, DWORD permissions,
                        const ParamSet* cipher_set = nullptr);

// A copy has the key and the settings of its source, and starts afresh from an IV of zeros.
bool sesskey_copy(ProviderContext& context, const SessionKey& source, SessionKey& copy);
OwnedKey sesskey_duplicate(ProviderContext& context, const KeyObject& key);

// Back to the start of a message, with a new IV.
bool sesskey_reset(ProviderContext& context, SessionKey& key);

bool sesskey_get_param(const SessionKey& key, DWORD parameter, SizeQuery value);
bool sesskey_set_param(KeyObject& key, DWORD parameter, const BYTE* data);
