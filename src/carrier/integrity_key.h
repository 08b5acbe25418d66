// The key of a header's MAC and of a password's check value. Whoever knows it and has a container's files can
// alter the header, so an installation may have one of its own. A container opens only under the value that
// it was written with.
#pragma once

#include "core/masked_secret.h"

// Below HKEY_LOCAL_MACHINE. Only the key service's own account needs the right to read it.
inline constexpr char CONTAINER_SETTINGS_KEY[] = R"(SOFTWARE\Norvane\Cryptography\Containers)";
// Binary, GOST_KEY_SIZE bytes; optional.
inline constexpr char INTEGRITY_KEY_VALUE[] = "IntegrityKey";

// A setting that is there but cannot be read is NTE_BAD_PROVIDER, so that no container is written under a
// value that nobody meant.
OwnedSecret car_integrity_key_load();
