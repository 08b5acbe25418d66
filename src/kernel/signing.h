// CPSignHash and CPVerifySignature. A description that is not empty is hashed and XORed into the hash value.
#pragma once

#include "kernel/context.h"

// A SHA-1 hash is accepted, and its "signature" is random bytes that nothing verifies.
bool keypair_sign(ProviderContext& context, HashObject& hash, DWORD key_spec, const wchar_t* description,
                  SizeQuery signature);

// A signature that is too short counts as padded with zeros.
bool keypair_verify(HashObject& hash, const BYTE* signature, DWORD length, const KeyObject& key,
                    const wchar_t* description);
