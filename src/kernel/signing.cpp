#include "kernel/signing.h"

#include <cwchar>

#include "core/error_detail.h"
#include "core/word_masks.h"
#include "kernel/arguments.h"
#include "kernel/hash_object.h"
#include "kernel/key_pair.h"

namespace {

bool made_over_set_of(const HashObject& hash, const KeyPair& pair) {
  return same_set(*std::get<GostHash>(hash.state).set, *pair.hash_set);
}

// Of a finished hash.
HashValue signed_value(const HashObject& hash, const KeyPair& pair, const wchar_t* description) {
  HashValue value = hash.value;
  if (description && description[0] != L'\0') {
    HashValue digest;
    const Bytes text(reinterpret_cast<const uint8_t*>(description),
                     std::wcslen(description) * sizeof(wchar_t));
    hash_digest(*pair.hash_set, text, digest);
    bignum_words_xor(value, digest, value);
  }
  return value;
}

bool check_undamaged(const KeyPair& pair, const MaskedSecret& value) {
  if (!param_verify(*pair.key_set) || !masked_verify(value)) return fail(NTE_FAIL, DETAIL_SIGN_CHECK);
  return true;
}

// A k that is not below q is drawn again, not reduced: even a small bias in k gives the key away.
bool sign_value(RandomGenerator& generator, const KeyPair& pair, const HashValue& value, MutableBytes out) {
  const GostDomain domain = param_domain(*pair.key_set);
  Wiped<std::array<uint8_t, GOST_KEY_SIZE>> k;
  GostSignature signature;
  for (int draw = 0; draw < MAX_NUMBER_DRAWS; ++draw) {
    if (!random_get_bytes(generator, k)) return false;
    if (bignum_gost94_k_valid(k, domain) &&
        bignum_gost94_sign(generator, signature, value, k, *pair.private_value, domain)) {
      copy_bytes(out, signature);
      return true;
    }
  }
  return fail(NTE_FAIL);
}

const KeyObject* signing_key(const ProviderContext& context, DWORD key_spec) {
  if (key_spec == AT_KEYEXCHANGE) return context.exchange_pair.get();
  return key_spec == AT_SIGNATURE ? context.signature_pair.get() : nullptr;
}

}  // namespace

bool keypair_sign(ProviderContext& context, HashObject& hash, DWORD key_spec, const wchar_t* description,
                  SizeQuery signature) {
  if (hash.algorithm != ALGID_GOST_HASH && hash.algorithm != CALG_SHA1) return fail(NTE_BAD_ALGID);
  return size_query_fill(signature, GOST_SIGNATURE_SIZE, [&](MutableBytes out) -> bool {
    const KeyObject* key = signing_key(context, key_spec);
    if (!key) return fail(NTE_NO_KEY);
    if (hash.algorithm == CALG_SHA1) return random_get_bytes(*context.generator, out);

    const auto& pair = std::get<KeyPair>(key->part);
    if (!made_over_set_of(hash, pair)) return fail(NTE_BAD_ALGID, DETAIL_PARAM_MISMATCH);
    hash_finish(hash);
    return check_undamaged(pair, *pair.private_value) &&
           sign_value(*context.generator, pair, signed_value(hash, pair, description), out);
  });
}

bool keypair_verify(HashObject& hash, const BYTE* signature, DWORD length, const KeyObject& key,
                    const wchar_t* description) {
  GostSignature padded{};
  if (hash.algorithm != ALGID_GOST_HASH) return fail(NTE_BAD_ALGID);
  if (!signature) return fail(ERROR_INVALID_PARAMETER);
  if (length > padded.size()) return fail(NTE_BAD_SIGNATURE);
  copy_bytes(padded, {signature, length});

  const KeyPair* pair = keypair_ready(key);
  if (!pair || key.algorithm == ALGID_EPHEMERAL_EXCHANGE) return fail(NTE_BAD_KEY);
  hash_finish(hash);
  if (!made_over_set_of(hash, *pair)) return fail(NTE_BAD_SIGNATURE, DETAIL_PARAM_MISMATCH);
  if (!check_undamaged(*pair, *pair->public_value)) return false;

  const SignatureCheck outcome =
      bignum_gost94_verify(padded, signed_value(hash, *pair, description), pair->public_value->value->bytes(),
                           param_domain(*pair->key_set));
  return require(outcome == SignatureCheck::VALID, NTE_BAD_SIGNATURE);
}
