#include "paramset/table.h"

#include "core/hash.h"
#include "core/sbox.h"
#include "paramset/numbers.h"

namespace {

constexpr ParamSetDescriptor hash_set(const char* oid, const PackedSbox& sbox) {
  return {.kind = PARAM_KIND_HASH, .oid = oid, .sbox = &sbox, .start_vector = HASH_ZERO_START_VECTOR};
}

constexpr ParamSetDescriptor cipher_set(const char* oid, const PackedSbox& sbox, ALG_ID wrap_algorithm) {
  return {.kind = PARAM_KIND_CIPHER,
          .oid = oid,
          .sbox = &sbox,
          .key_meshing = TRUE,
          .mode = KEY_MODE_CFB,
          .wrap_algorithm = wrap_algorithm};
}

constexpr ParamSetDescriptor key_set(ParamSetKind kind, const char* oid, const ParamSetNumbers& numbers) {
  return {.kind = kind, .oid = oid, .numbers = &numbers};
}

constexpr ParamSetDescriptor tested(ParamSetDescriptor set, const SelfTestAnswers* answers = nullptr) {
  set.tested = true;
  set.answers = answers;
  return set;
}

}  // namespace

constinit const std::array<ParamSetDescriptor, 23> PARAM_SET_TABLE{
    tested(hash_set("1.2.643.2.2.30.0", SBOX_HASH_TEST), &SELFTEST_ANSWERS_HASH_TEST),
    tested(hash_set("1.2.643.2.2.30.1", SBOX_HASH_1), &SELFTEST_ANSWERS_HASH_1),
    hash_set("1.2.643.2.2.30.2", SBOX_HASH_2),
    hash_set("1.2.643.2.2.30.3", SBOX_HASH_3),
    hash_set("1.2.643.2.2.30.4", SBOX_HASH_4),
    tested(cipher_set("1.2.643.2.2.31.0", SBOX_CIPHER_TEST, ALGID_WRAP_DIVERSIFIED)),
    tested(cipher_set("1.2.643.2.2.31.1", SBOX_CIPHER_1, ALGID_WRAP_DIVERSIFIED)),
    cipher_set("1.2.643.2.2.31.2", SBOX_CIPHER_2, ALGID_WRAP_DIVERSIFIED),
    cipher_set("1.2.643.2.2.31.3", SBOX_CIPHER_3, ALGID_WRAP_DIVERSIFIED),
    cipher_set("1.2.643.2.2.31.4", SBOX_CIPHER_4, ALGID_WRAP_DIVERSIFIED),
    tested(key_set(PARAM_KIND_TEST_SIGNATURE, "1.2.643.2.2.32.0", NUMBERS_32_0), &SELFTEST_ANSWERS_SIGN_TEST),
    tested(key_set(PARAM_KIND_SIGNATURE, "1.2.643.2.2.32.2", NUMBERS_32_2), &SELFTEST_ANSWERS_SIGN_1),
    key_set(PARAM_KIND_SIGNATURE, "1.2.643.2.2.32.3", NUMBERS_32_3),
    key_set(PARAM_KIND_SIGNATURE, "1.2.643.2.2.32.4", NUMBERS_32_4),
    key_set(PARAM_KIND_SIGNATURE, "1.2.643.2.2.32.5", NUMBERS_32_5),
    key_set(PARAM_KIND_EXCHANGE, "1.2.643.2.2.32.2", NUMBERS_32_2),
    key_set(PARAM_KIND_EXCHANGE, "1.2.643.2.2.33.1", NUMBERS_33_1),
    key_set(PARAM_KIND_EXCHANGE, "1.2.643.2.2.33.2", NUMBERS_33_2),
    key_set(PARAM_KIND_EXCHANGE, "1.2.643.2.2.33.3", NUMBERS_33_3),
    cipher_set("1.2.643.2.2.31.6", SBOX_CIPHER_1, ALGID_WRAP_PLAIN),
    cipher_set("1.2.643.2.2.31.7", SBOX_CIPHER_2, ALGID_WRAP_PLAIN),
    cipher_set("1.2.643.2.2.31.8", SBOX_CIPHER_3, ALGID_WRAP_PLAIN),
    cipher_set("1.2.643.2.2.31.9", SBOX_CIPHER_4, ALGID_WRAP_PLAIN),
};
