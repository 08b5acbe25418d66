// A container's header: its name, flags, parameter sets and certificates, the password's check value, and
// the second key wrapped under the first. A MAC under the module's integrity key covers all of it.
#pragma once

#include "carrier/stored.h"

// Fills in all of `stored` that the header tells, as far as the depth goes; neither key is among it.
bool car_header_read(const ContainerState& state, const Carrier& carrier, HeaderDepth depth,
                     StoredContainer& stored);

// Puts the header's second key, if it has one, into its slot. The first key must be in its own.
bool car_second_key_unwrap(const ContainerCrypto& crypto, StoredContainer& stored);

// Brings stored.header up to date, or makes it, and returns its encoding. Members that this system does not
// set stay as they were read.
Asn1Block car_header_build(const ContainerState& state, const ContainerCrypto& crypto,
                           StoredContainer& stored, bool announce_second_copy);

// Bits 0 to 2 of a word to and from the named bits of the same numbers.
bool car_slot_flags_put(ASN1_BIT_STRING& bits, DWORD flags);
DWORD car_slot_flags_get(const ASN1_BIT_STRING& bits);
