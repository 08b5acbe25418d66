// The yardsticks of raw speed.
#pragma once

#include "bench/frame.h"
#include "support/bytes.h"

constexpr size_t BENCH_BUFFER_SIZE = 1 << 20;

// Y: GOST 28147-89 as anyone would write it for speed, with a clear key, four tables and unrolled rounds, one
// block at a time, over BENCH_BUFFER_SIZE bytes. It checks itself against the core, so the heaps must exist.
Yardstick plain_cipher_yardstick();
// L: the same cipher with as many blocks side by side as the core's modes keep, four, when blocks do not wait
// for each other; its rounds are in asm, so that their halves stay in registers.
Yardstick plain_lanes_yardstick();
// The same cipher in CFB encryption, with key meshing after every kilobyte.
Yardstick plain_cfb_yardstick();

// E: one exponentiation by OpenSSL's BN_mod_exp_mont. The numbers are least significant byte first.
Yardstick openssl_exponentiation_yardstick(Bytes base, Bytes exponent, Bytes modulus);
