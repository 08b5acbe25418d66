// The comparison behind every security check: MACs, digests, known answers.
#pragma once

#include "support/bytes.h"

// Whether the two have the same length and bytes. It first proves on fixed data that it can tell equal from
// different, so damaged code fails checks instead of passing them. Its time depends on the length only.
bool cmpmem_equal(Bytes a, Bytes b);
