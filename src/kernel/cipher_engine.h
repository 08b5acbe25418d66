// CPEncrypt and CPDecrypt: counter mode or CFB in place, with a hash that sees the plaintext if one is given.
//
// A message may come in pieces. The first and the final one take the full path with all its checks; those
// between go straight to the cipher, as long as they ask for the same work.
#pragma once

#include "kernel/context.h"

bool cipher_encrypt(ProviderContext& context, KeyObject& key, HashObject* hash, bool final, BYTE* data,
                    DWORD* length, DWORD buffer_length);
bool cipher_decrypt(ProviderContext& context, KeyObject& key, HashObject* hash, bool final, BYTE* data,
                    const DWORD* length);
