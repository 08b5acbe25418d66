// A little unpredictability from the machine's clocks.
#pragma once

#include "support/bytes.h"

constexpr size_t TIMING_SAMPLE_SIZE = 8;

// Stirs the clocks into the first TIMING_SAMPLE_SIZE bytes.
void timing_entropy_sample(MutableBytes sample);
