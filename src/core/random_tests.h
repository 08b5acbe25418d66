// The statistical tests of a generator's output.
#pragma once

#include "core/random.h"

// Whether the nibbles of an output block are spread evenly enough. About one good block in twenty is not.
bool random_poker_test(Bytes block);

// Counts the ones, and the changes at each distance up to 256 bits, in 19 blocks. A count that is off gets
// two more chances on new blocks; after that the test fails with NTE_FAIL and DETAIL_RNG_STATS.
bool random_stat_test(RandomGenerator& generator);
