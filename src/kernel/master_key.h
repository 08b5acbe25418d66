// TLS master keys: a premaster secret which, given both hello randoms, becomes the master secret.
#pragma once

#include "kernel/context.h"

constexpr size_t PREMASTER_SECRET_SIZE = 32;
constexpr size_t MASTER_SECRET_SIZE = 48;

// A null secret makes it fail with the last error unchanged.
OwnedKey masterkey_create(OwnedSecret premaster_secret, DWORD permissions);
OwnedKey masterkey_duplicate(ProviderContext& context, const KeyObject& key);

bool masterkey_set_param(ProviderContext& context, MasterKey& key, DWORD parameter, const BYTE* data);

// A key block. Without both randoms it is NTE_BAD_TYPE.
OwnedSecret masterkey_expand(ProviderContext& context, const MasterKey& key, size_t size);
