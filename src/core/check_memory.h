// The checksum that is kept beside keys, tables and generator state. It notices damage, not tampering, and
// it skips about every other word; stored seeds carry it, so it cannot change.
#pragma once

#include "support/bytes.h"

// Both cover the whole 32-bit words of the data. With none, the checksum is left as it is and never verifies.
void checkmem_compute(Bytes data, uint32_t& checksum);
bool checkmem_verify(Bytes data, uint32_t expected);
