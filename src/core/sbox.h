// The substitution boxes that the service carries, and their expansion into round tables.
#pragma once

#include "core/secure_buffer.h"
#include "support/sbox_table.h"

// Published boxes, by the parameter sets under 1.2.643.2.2 that use them.
extern const PackedSbox SBOX_HASH_TEST;    // 30.0
extern const PackedSbox SBOX_HASH_1;       // 30.1
extern const PackedSbox SBOX_CIPHER_TEST;  // 31.0
extern const PackedSbox SBOX_CIPHER_1;     // 31.1 and 31.6
extern const PackedSbox SBOX_CIPHER_2;     // 31.2 and 31.7
extern const PackedSbox SBOX_CIPHER_3;     // 31.3 and 31.8
extern const PackedSbox SBOX_CIPHER_4;     // 31.4 and 31.9

// Our own. Digests and containers depend on them, so they can never change.
extern const PackedSbox SBOX_DEFAULT;  // the random generators
extern const PackedSbox SBOX_HASH_2;   // 30.2
extern const PackedSbox SBOX_HASH_3;   // 30.3
extern const PackedSbox SBOX_HASH_4;   // 30.4

void sbox_expand(const PackedSbox& packed, ExpandedSbox& table);
void sbox_pack(const ExpandedSbox& table, PackedSbox& packed);
void sbox_swap_nibbles(Bytes source, MutableBytes destination);

// The expansion in a checksummed buffer of HEAP_GENERAL: what the cipher and the hash take as `sbox`.
OwnedBuffer sbox_create(const PackedSbox& packed);

inline const ExpandedSbox& sbox_table(const SecureBuffer& sbox) {
  return *reinterpret_cast<const ExpandedSbox*>(sbox.data);
}
