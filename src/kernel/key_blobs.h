// CPExportKey and CPImportKey: who may wrap what, and the blobs of key pairs.
//
// `kek` is the context's default key where the caller named none.
#pragma once

#include "kernel/context.h"

bool keypair_export_dispatch(ProviderContext& context, const KeyObject& key, KeyObject& kek, DWORD blob_type,
                             SizeQuery blob);

// A public key imported with a key pair of the context gives the key that the two agree on.
OwnedKey keypair_import_dispatch(ProviderContext& context, Bytes blob, KeyObject& kek, DWORD flags);
