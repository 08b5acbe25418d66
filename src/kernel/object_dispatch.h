// From an algorithm or an object to the code that makes one of its kind.
#pragma once

#include "kernel/context.h"

// CPGenKey: takes an algorithm, AT_KEYEXCHANGE or AT_SIGNATURE.
OwnedKey kernel_create_object(ProviderContext& context, ALG_ID algorithm, DWORD flags);

// Key pairs cannot be duplicated.
OwnedObject kernel_duplicate_object(ProviderContext& context, const ObjectHeader& object);
