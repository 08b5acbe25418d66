// The step function of GOST R 34.11-94 and its control sum. Internal to the core.
#pragma once

#include <array>

#include "support/sbox_table.h"

// A 256-bit number in 64-bit quarters, the least significant first.
using HashQuarters = std::array<uint64_t, 4>;

// Takes one block into the chaining value. It leaves what it derives from both on the stack.
void hctx_step(HashQuarters& chaining_value, const HashQuarters& block, const ExpandedSbox& table);

// Adds modulo 2^256.
void hctx_add256(HashQuarters& sum, const HashQuarters& block);
