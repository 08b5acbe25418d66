// The function that stirs input into a generator's register.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// An element of the ring GF(2^32)[X] / (X^11 + X + alpha): word i is the coefficient of X^i.
using RandomRegister = std::array<uint32_t, 11>;

constexpr size_t RANDOM_SHORT_INPUT_WORDS = 4;
constexpr size_t RANDOM_LONG_INPUT_WORDS = 5;

// Multiplies the register by X^e, where e comes from the input and the register's last words. The input has
// one of the two lengths.
void random_mix(RandomRegister& state, std::span<const uint32_t> input);
