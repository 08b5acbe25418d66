// The pseudo-random function of the GOST cipher suites: TLS 1.0's P_hash, with HMAC over GOST R 34.11-94.
#pragma once

#include "kernel/context.h"

constexpr uint8_t HMAC_INNER_PAD = 0x36;
constexpr uint8_t HMAC_OUTER_PAD = 0x5C;

void prf_apply_pad(MutableBytes key, uint8_t pad);

// The seed is the pieces one after another. The secret must be one block of the hash, 32 bytes.
bool prf_compute(const ParamSet& hash_set, const MaskedSecret& secret, std::span<const Bytes> pieces,
                 MutableBytes output);

// The key's secret, or its hash if it is longer than a block.
OwnedSecret prf_secret_from_master(ProviderContext& context, const MasterKey& master);
