// The keys of a context's container: two pairs, and the exchange private key as a session key.
#pragma once

#include "kernel/context.h"

// Takes the parameter sets and whichever keys there are from the container that was just opened.
bool user_keys_load(ProviderContext& context);

// Generates an ALGID_GOST_SIGNATURE or ALGID_GOST_EXCHANGE pair in place of the container's, and returns a
// copy. If the container cannot store the pair, the context keeps the keys it had.
OwnedKey user_key_generate(ProviderContext& context, ALG_ID algorithm, DWORD flags);

// A copy of the key with this key spec or algorithm.
OwnedKey create_get_user_key(ProviderContext& context, DWORD key_spec);
