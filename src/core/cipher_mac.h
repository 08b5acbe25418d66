// The GOST 28147-89 MAC. Its register is the context's feedback register, and starts as whatever that holds.
#pragma once

#include "core/cipher_context.h"

using CipherMac = std::array<uint8_t, GOST_MAC_SIZE>;

void cctx_mac_update(Bytes data, CipherContext& context, const SecureBuffer& sbox);

// The MAC of what was fed; a message of one block or less counts as followed by a block of zeros. With
// nothing fed, `mac` is left as it is. The context may be fed further.
void cctx_mac_final(CipherMac& mac, const CipherContext& context, const SecureBuffer& sbox);

// The MAC of value - mask, without the rule for short messages. The mask is as long as the value, or empty.
bool cctx_mac_masked(CipherMac& mac, Bytes value, Bytes mask, const CipherContext& context,
                     const SecureBuffer& sbox, KeyCheck check = KeyCheck::SKIP);
