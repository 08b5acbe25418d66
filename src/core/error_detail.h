// The detail code that each thread keeps beside its last error. Nothing clears it.
#pragma once

#include <windows.h>

#include "support/last_error.h"

enum ErrorDetailCode : DWORD {
  DETAIL_NONE = 0,
  DETAIL_KEY_CHECK = 0x102,       // the checksum of a cipher key or of an S-box
  DETAIL_SIGN_CHECK = 0x104,      // the checksum of a key pair or of its numbers
  DETAIL_RNG_BLOCK = 0x301,       // the generator found no acceptable block
  DETAIL_RNG_STATS = 0x401,       // the generator failed its statistics test
  DETAIL_CNT_UNTESTED = 0x402,    // counter mode failed its self-test
  DETAIL_PARAM_MISMATCH = 0x501,  // a parameter set is not the key's
  DETAIL_CFB_UNTESTED = 0x502,    // CFB failed its self-test
  DETAIL_SELFTEST = 0x704,        // the self-test gate is closed
};

// The slot lives as long as a kernel. Without one, codes are dropped and every thread reads DETAIL_NONE.
bool error_detail_init();
void error_detail_done();

void error_detail_set(ErrorDetailCode detail);
ErrorDetailCode error_detail_get();

// if (!cctx_verify(context, sbox)) return fail(NTE_FAIL, DETAIL_KEY_CHECK);
inline Failure fail(DWORD code, ErrorDetailCode detail) {
  error_detail_set(detail);
  return fail(code);
}
