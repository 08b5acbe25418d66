// What changes a context's key in use: key meshing, the driver that applies it, and diversification.
#pragma once

#include "core/cipher_context.h"

enum CipherMode : unsigned {
  CIPHER_MODE_GAMMA = 3,
  CIPHER_MODE_CFB_ENCRYPT = 104,
  CIPHER_MODE_CFB_DECRYPT = 105,
  CIPHER_MODE_MAC = 106,
};

constexpr size_t KEY_MESHING_INTERVAL = 1024;
// The constant C of RFC 4357's key meshing: the next key is its decryption under the one in use.
constexpr std::array<uint32_t, GOST_KEY_SIZE / 4> KEY_MESHING_CONSTANT = {
    0x22720069, 0x2304C964, 0x96DB3A8D, 0xC42AE946, 0x94ACFE18, 0x1207ED00, 0xC2DC86C0, 0x2BA94CEF};

// Moves on to the next key and re-encrypts the mode's chaining register under it. False for an unknown mode.
bool cctx_mesh_key(CipherContext& context, const SecureBuffer& sbox, CipherMode mode);

// Runs a mode over the data and meshes as soon as the byte count reaches a multiple of the interval.
bool cctx_process(MutableBytes data, CipherContext& context, const SecureBuffer& sbox, CipherMode mode);
// The same in CIPHER_MODE_MAC, for data that cannot be written.
void cctx_process_mac(Bytes data, CipherContext& context, const SecureBuffer& sbox);

// Replaces the key in use by its diversification with the UKM (RFC 4357, section 6.5).
void cctx_diversify_kek(CipherContext& context, const SecureBuffer& sbox, const CipherBlock& ukm);
