// GOST computations written apart from the system, straight from the standards, to hold its results against.
// The numbers are OpenSSL's; the block cipher is a plain transcription, slow and clear. The core's tests
// check both against the published answers.
#pragma once

#include "tests/support/data.h"

// Every published set with numbers: the signature sets, the test set among them, and the exchange sets,
// whose pairs sign too.
inline const char* const SIGNING_SETS[] = {
    "1.2.643.2.2.32.0", "1.2.643.2.2.32.2", "1.2.643.2.2.32.3", "1.2.643.2.2.32.4",
    "1.2.643.2.2.32.5", "1.2.643.2.2.33.1", "1.2.643.2.2.33.2", "1.2.643.2.2.33.3",
};

// Numbers least significant byte first, as the system holds them.
struct ReferenceDomain {
  ByteVector p, q, a;
};

// Of one of SIGNING_SETS, from the published numbers.
ReferenceDomain reference_domain(const std::string& oid);

// Whether r then s is a GOST R 34.10-94 signature of the hash value under the public value y. A hash value
// that is zero modulo q counts as one.
bool reference_gost94_valid(const ReferenceDomain& domain, Bytes y, Bytes hash, Bytes signature);

// GOST 28147-89 in ECB over a box in its stored 64-byte form.
ByteVector reference_ecb(Bytes key, Bytes packed_sbox, Bytes data, bool decrypting);
// Its MAC of at least one byte: the last block zero-padded, and a single block followed by a zero block.
ByteVector reference_mac(Bytes key, Bytes packed_sbox, Bytes data);
// The key that the key meshing of RFC 4357 makes of this one: the meshing constant decrypted under it.
ByteVector reference_meshed_key(Bytes key, Bytes packed_sbox);
