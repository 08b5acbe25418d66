// GOST R 34.11-94. From 16 MiB on, its length block is not the standard's; stored digests depend on that.
#pragma once

#include <array>

#include "core/sbox.h"
#include "support/provider.h"

// A digest or a block of the hash: a 256-bit number, least significant byte first.
using HashValue = std::array<uint8_t, GOST_HASH_SIZE>;

// The start vector of every parameter set.
inline constexpr HashValue HASH_ZERO_START_VECTOR = {};

struct HashContext {
  HashValue chaining_value;
  HashValue control_sum;
  uint32_t count;     // bytes fed so far, modulo 2^32
  HashValue partial;  // the count % 32 pending bytes, then zeros
};

void hctx_destroy(HashContext* context);
using OwnedHashContext = Owned<HashContext, hctx_destroy>;

// A null start vector is zeros. One whose checksum does not hold makes it fail, with no error code.
OwnedHashContext hctx_create(const SecureBuffer* start_vector);
OwnedHashContext hctx_duplicate(const HashContext& source);

void hctx_update(Bytes data, HashContext& context, const SecureBuffer& sbox);
// The context may be fed further.
void hctx_final(HashValue& digest, const HashContext& context, const SecureBuffer& sbox);

// One message at once, without the heaps. An empty start vector is zeros.
void hctx_digest(HashValue& digest, Bytes data, const ExpandedSbox& table, Bytes start_vector = {});
