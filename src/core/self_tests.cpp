#include "core/self_tests.h"

#include "core/cipher_modes.h"
#include "core/key_meshing.h"
#include "core/random_mix.h"
#include "core/self_test_data.h"
#include "core/word_masks.h"
#include "support/compare.h"

namespace {

constexpr std::string_view OID_TEST_HASH_SET = "1.2.643.2.2.30.0";
constexpr std::string_view OID_TEST_CIPHER_SET = "1.2.643.2.2.31.0";

void record(SelfTestRun& run, SelfTestBits group, bool passed) {
  if (!passed) run.bits &= ~group;
}

OwnedSecret test_key(const TestKeyShare& value) {
  OwnedSecret key = masked_create_holder(nullptr, value.size());
  if (!key) return nullptr;
  copy_bytes(key->value->bytes(), value);
  copy_bytes(key->mask->bytes(), TEST_KEY_MASK);
  masked_seal(*key);
  return key;
}

// One cipher test on one case: a new context, and a copy of the plaintext to work on.
struct Trial {
  const CipherCase& expected;
  MutableBytes data;
  CipherContext& context;
  const SecureBuffer& sbox;
};

bool test_ecb_encryption(const Trial& trial) {
  return cctx_ecb_encrypt(trial.data, trial.context, trial.sbox) &&
         cmpmem_equal(trial.data, trial.expected.ecb);
}

bool test_masked_encryption(const Trial& trial) {
  bignum_words_add(trial.data, SHORT_PLAINTEXT_MASK, trial.data);
  return cctx_ecb_encrypt_masked(trial.data, SHORT_PLAINTEXT_MASK, trial.context, trial.sbox) &&
         cmpmem_equal(trial.data, trial.expected.ecb);
}

bool test_ecb_decryption(const Trial& trial) {
  copy_bytes(trial.data, trial.expected.ecb);
  return cctx_ecb_decrypt(trial.data, trial.context, trial.sbox) &&
         cmpmem_equal(trial.data, trial.expected.plaintext);
}

bool test_masked_decryption(const Trial& trial) {
  copy_bytes(trial.data, trial.expected.ecb);
  if (!cctx_ecb_decrypt_masked(trial.data, SHORT_PLAINTEXT_MASK, trial.context, trial.sbox)) return false;
  bignum_words_sub(trial.data, SHORT_PLAINTEXT_MASK, trial.data);
  return cmpmem_equal(trial.data, trial.expected.plaintext);
}

bool test_counter_mode(const Trial& trial) {
  trial.context.counter = trial.expected.iv;
  cctx_ecb_encrypt(trial.context.counter, trial.context, trial.sbox);
  cctx_gamma(trial.data, trial.context, trial.sbox);
  return cmpmem_equal(trial.data, trial.expected.counter);
}

bool test_cfb_encryption(const Trial& trial) {
  trial.context.feedback = trial.expected.iv;
  cctx_cfb_encrypt(trial.data, trial.context, trial.sbox);
  return cmpmem_equal(trial.data, trial.expected.cfb);
}

bool test_cfb_decryption(const Trial& trial) {
  trial.context.feedback = trial.expected.iv;
  copy_bytes(trial.data, trial.expected.cfb);
  cctx_cfb_decrypt(trial.data, trial.context, trial.sbox);
  return cmpmem_equal(trial.data, trial.expected.plaintext);
}

bool test_mac(const Trial& trial) {
  CipherMac mac = {};
  cctx_mac_update(trial.data, trial.context, trial.sbox);
  cctx_mac_final(mac, trial.context, trial.sbox);
  return cmpmem_equal(mac, trial.expected.mac);
}

bool test_masked_mac(const Trial& trial) {
  CipherMac mac = {};
  bignum_words_add(trial.data, SHORT_PLAINTEXT_MASK, trial.data);
  return cctx_mac_masked(mac, trial.data, SHORT_PLAINTEXT_MASK, trial.context, trial.sbox) &&
         cmpmem_equal(mac, trial.expected.mac);
}

struct CipherTest {
  SelfTestBits group;
  bool (*passes)(const Trial& trial);
  std::span<const CipherCase> cases;
};

constexpr std::span<const CipherCase> SHORT_CASES =
    std::span(CIPHER_CASES).first(std::size(CIPHER_CASES) - 1);

constexpr CipherTest CIPHER_TESTS[] = {
    {SELFTEST_ECB_ENC, test_ecb_encryption, CIPHER_CASES},
    {SELFTEST_ECB_ENC, test_masked_encryption, SHORT_CASES},
    {SELFTEST_GAMMA, test_counter_mode, CIPHER_CASES},
    {SELFTEST_CFB_ENC, test_cfb_encryption, CIPHER_CASES},
    {SELFTEST_ECB_DEC, test_ecb_decryption, CIPHER_CASES},
    {SELFTEST_ECB_DEC, test_masked_decryption, SHORT_CASES},
    {SELFTEST_CFB_DEC, test_cfb_decryption, CIPHER_CASES},
    {SELFTEST_MAC, test_mac, CIPHER_CASES},
    {SELFTEST_MAC_MASKED, test_masked_mac, SHORT_CASES},
};

bool passes_case(const CipherTest& test, const CipherCase& expected, const SecureBuffer& sbox) {
  const SecretBlock data(expected.plaintext);
  const OwnedCipherContext context = cctx_create(nullptr, test_key(expected.key_value));
  return data && context && test.passes({expected, data.bytes(), *context, sbox});
}

bool test_key_transform(const SecureBuffer& sbox) {
  const OwnedCipherContext context = cctx_create(nullptr, test_key(TEST_KEK_VALUE));
  if (!context) return false;
  cctx_diversify_kek(*context, sbox, TEST_UKM);
  return cmpmem_equal(context->key_in_use->value->bytes(), TEST_DIVERSIFIED_VALUE);
}

bool test_streamed_hash(const SecureBuffer& sbox, Bytes expected) {
  const OwnedHashContext context = hctx_create(nullptr);
  if (!context) return false;
  HashValue digest;
  hctx_update(text_bytes(TEST_MESSAGE_50), *context, sbox);
  hctx_final(digest, *context, sbox);
  return cmpmem_equal(digest, expected);
}

bool test_digest(const SecureBuffer& sbox, const SecureBuffer& start_vector, Bytes expected) {
  HashValue digest;
  hctx_digest(digest, text_bytes(TEST_MESSAGE_32), sbox_table(sbox), start_vector.bytes());
  return cmpmem_equal(digest, expected);
}

bool test_signing(RandomRoot& root, const GostDomain& domain, Bytes expected) {
  const OwnedSecret x = test_key(TEST_X_VALUE);
  GostSignature signature;
  const LockGuard lock(root.lock);
  return x && root.generator &&
         bignum_gost94_sign(*root.generator, signature, TEST_HASH_VALUE, TEST_K, *x, domain) &&
         cmpmem_equal(signature, expected);
}

bool test_verification(const GostDomain& domain, Bytes expected_signature, Bytes y) {
  GostSignature signature = {};
  copy_bytes(signature, expected_signature);
  return bignum_gost94_verify(signature, TEST_HASH_VALUE, y, domain) == SignatureCheck::VALID;
}

bool test_public_value(const GostDomain& domain, Bytes expected) {
  const OwnedSecret x = masked_create(nullptr, TEST_X);
  const OwnedSecret y = x ? masked_public_value(*x, domain) : nullptr;
  return y && cmpmem_equal(y->value->bytes(), expected);
}

bool test_mixing(size_t input_words, Bytes expected) {
  const auto input = std::bit_cast<std::array<uint32_t, RANDOM_LONG_INPUT_WORDS>>(TEST_MIX_INPUT);
  auto state = std::bit_cast<RandomRegister>(TEST_REGISTER);
  random_mix(state, std::span(input).first(input_words));
  return cmpmem_equal(bytes_of(state), expected);
}

}  // namespace

void selftest_hash_set(SelfTestRun& run, std::string_view oid, const SecureBuffer& sbox,
                       const SelfTestAnswers& answers) {
  record(run, SELFTEST_HASH50, test_streamed_hash(sbox, answers.first));
  record(run, SELFTEST_HASH32, test_digest(sbox, run.hash_start_vector, answers.second));
  if (oid == OID_TEST_HASH_SET) record(run, SELFTEST_KEY_TRANSFORM, test_key_transform(sbox));
}

void selftest_cipher_set(SelfTestRun& run, std::string_view oid, const SecureBuffer& sbox) {
  if (oid != OID_TEST_CIPHER_SET) return;
  for (const CipherTest& test : CIPHER_TESTS) {
    for (const CipherCase& expected : test.cases) record(run, test.group, passes_case(test, expected, sbox));
  }
}

void selftest_signature_set(SelfTestRun& run, SignatureSetKind kind, const GostDomain& domain,
                            const SelfTestAnswers& answers) {
  const bool test_set = kind == SignatureSetKind::TEST;
  record(run, test_set ? SELFTEST_SIGN_TEST : SELFTEST_SIGN, test_signing(run.root, domain, answers.first));
  record(run, test_set ? SELFTEST_VERIFY_TEST : SELFTEST_VERIFY,
         test_verification(domain, answers.first, answers.second));
  record(run, test_set ? SELFTEST_DH_TEST : SELFTEST_DH, test_public_value(domain, answers.second));
}

void selftest_random(SelfTestRun& run) {
  record(run, SELFTEST_RANDOM, test_mixing(RANDOM_SHORT_INPUT_WORDS, TEST_MIXED_SHORT));
  record(run, SELFTEST_RANDOM, test_mixing(RANDOM_LONG_INPUT_WORDS, TEST_MIXED_LONG));
}
