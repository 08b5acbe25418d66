// SIMPLEBLOBs: a session key or a TLS premaster secret, wrapped under a session key.
//
// The wrapping key's IV is the blob's UKM. Each of these starts from the wrapping key as it was set, and
// leaves it as the blob needed it.
#pragma once

#include "kernel/context.h"

bool sesskey_export(ProviderContext& context, const SessionKey& key, SessionKey& kek, SizeQuery blob);
// A master secret has no room in the blob: NTE_BAD_KEY_STATE.
bool masterkey_export(ProviderContext& context, const MasterKey& key, SessionKey& kek, SizeQuery blob);

// A blob that is cut short or does not check is NTE_BAD_DATA.
OwnedKey sesskey_import(ProviderContext& context, Bytes blob, SessionKey& kek, DWORD flags);
OwnedKey masterkey_import(ProviderContext& context, Bytes blob, SessionKey& kek);
