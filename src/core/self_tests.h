// The known-answer tests, and the word that holds their outcome.
#pragma once

#include <string_view>

#include "core/random.h"
#include "core/self_test_answers.h"
#include "core/signature.h"

// A bit for each group of tests, cleared if the group failed on any parameter set.
using SelfTestBits = uint32_t;

constexpr SelfTestBits SELFTEST_ECB_ENC = 0x1;  // also cleared if a set cannot be expanded
constexpr SelfTestBits SELFTEST_GAMMA = 0x2;
constexpr SelfTestBits SELFTEST_CFB_ENC = 0x4;
constexpr SelfTestBits SELFTEST_ECB_DEC = 0x8;
constexpr SelfTestBits SELFTEST_CFB_DEC = 0x10;
constexpr SelfTestBits SELFTEST_MAC = 0x20;
constexpr SelfTestBits SELFTEST_MAC_MASKED = 0x40;
constexpr SelfTestBits SELFTEST_HASH50 = 0x80;
constexpr SelfTestBits SELFTEST_HASH32 = 0x100;
constexpr SelfTestBits SELFTEST_SIGN_TEST = 0x200;  // "TEST": the set with a 512-bit p
constexpr SelfTestBits SELFTEST_VERIFY_TEST = 0x400;
constexpr SelfTestBits SELFTEST_SIGN = 0x800;
constexpr SelfTestBits SELFTEST_VERIFY = 0x1000;
constexpr SelfTestBits SELFTEST_DH_TEST = 0x2000;
constexpr SelfTestBits SELFTEST_DH = 0x4000;
constexpr SelfTestBits SELFTEST_RANDOM = 0x8000;
constexpr SelfTestBits SELFTEST_KEY_TRANSFORM = 0x10000;
constexpr SelfTestBits SELFTEST_ALL_PASSED = 0xFFFFFFFF;

// One run in progress.
struct SelfTestRun {
  RandomRoot& root;
  const SecureBuffer& hash_start_vector;
  SelfTestBits bits = SELFTEST_ALL_PASSED;
};

// Each runs the tests of one parameter set and clears the bits of those that fail. Of the cipher sets only
// the test set has known answers; any other passes.
void selftest_hash_set(SelfTestRun& run, std::string_view oid, const SecureBuffer& sbox,
                       const SelfTestAnswers& answers);
void selftest_cipher_set(SelfTestRun& run, std::string_view oid, const SecureBuffer& sbox);
// Signature and exchange sets report to their own bits, the test set to others. It takes the root's lock
// while it signs.
enum class SignatureSetKind { PRODUCTION, TEST };
void selftest_signature_set(SelfTestRun& run, SignatureSetKind kind, const GostDomain& domain,
                            const SelfTestAnswers& answers);

void selftest_random(SelfTestRun& run);
