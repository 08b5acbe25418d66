// What the self-tests expect of the four parameter sets whose answers depend on the set.
#pragma once

#include "support/bytes.h"

struct SelfTestAnswers {
  Bytes first;   // a hash set: the digest of the 50-byte message; a signature set: the signature
  Bytes second;  // a hash set: the digest of the 32-byte message; a signature set: the public value
};

extern const SelfTestAnswers SELFTEST_ANSWERS_HASH_TEST;  // 1.2.643.2.2.30.0
extern const SelfTestAnswers SELFTEST_ANSWERS_HASH_1;     // 1.2.643.2.2.30.1
extern const SelfTestAnswers SELFTEST_ANSWERS_SIGN_TEST;  // 1.2.643.2.2.32.0
extern const SelfTestAnswers SELFTEST_ANSWERS_SIGN_1;     // 1.2.643.2.2.32.2
