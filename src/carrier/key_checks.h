// The MACs of the key files, which all start from a register of zeros, and the comparison of masked keys.
#pragma once

#include "carrier/stored.h"
#include "core/cipher_mac.h"

// A context over a copy of the key, with an IV of zeros.
OwnedCipherContext car_cipher_create(RandomGenerator* generator, const MaskedSecret& key);

// Both leave the context as they found it.
CipherMac car_mac(CipherContext& cipher, const ParamSet& cipher_set, Bytes data);
CipherMac car_key_mac(const CipherContext& cipher, const ParamSet& cipher_set, const MaskedSecret& key);

// Whether the stored value begins with the MAC.
bool car_mac_matches(const ASN1_OCTET_STRING* stored, const CipherMac& mac);

// Neither key is unmasked for it.
bool car_same_key(const MaskedSecret& a, const MaskedSecret& b);
