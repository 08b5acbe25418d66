// Session keys made of a hash value, a MAC or a part of a TLS key block.
#pragma once

#include "kernel/context.h"

// Finishes a hash or MAC. The algorithm and CRYPT_SERVER only choose among the keys of a key block.
OwnedKey sesskey_derive(ProviderContext& context, ALG_ID algorithm, HashObject& hash, DWORD flags);
