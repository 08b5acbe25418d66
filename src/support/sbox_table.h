// The two forms of a GOST 28147-89 substitution box.
#pragma once

#include <array>
#include <cstdint>

// Sixteen rows of four bytes. Byte i of row j holds K(2i+1)[j] in its high nibble and K(2i+2)[j] in its low
// one, where K1 substitutes bits 0-3 of the round value and K8 bits 28-31.
using PackedSbox = std::array<uint8_t, 64>;

// One table for each byte of the round value, with both substitutions and the rotation by 11 applied: the
// round function is the XOR of four look-ups.
using ExpandedSbox = std::array<std::array<uint32_t, 256>, 4>;
