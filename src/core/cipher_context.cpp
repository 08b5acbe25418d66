#include "core/cipher_context.h"

#include "core/error_detail.h"
#include "core/random.h"

namespace {

// Leaves the IV as it is without a seeded generator, and if the generator fails.
bool draw_iv(RandomGenerator* generator, CipherContext& context) {
  if (!random_can_mask(generator)) return true;
  CipherBlock iv;
  if (!generator->get_bytes(*generator, iv)) return false;
  context.iv = iv;
  return true;
}

OwnedCipherContext create_with_keys(OwnedSecret key_in_use, OwnedSecret key_as_set) {
  if (!key_in_use || !key_as_set) return nullptr;
  OwnedCipherContext context(cspmem_new<CipherContext>().release());
  if (!context) return nullptr;
  context->key_in_use = std::move(key_in_use);
  context->key_as_set = std::move(key_as_set);
  return context;
}

}  // namespace

void cctx_destroy(CipherContext* context) { HeapReleaser<HEAP_GENERAL>()(context); }

OwnedCipherContext cctx_create(RandomGenerator* generator, OwnedSecret key) {
  if (!key) return nullptr;
  if (key->size() != GOST_KEY_SIZE || !key->mask) return fail(NTE_BAD_KEY);
  OwnedSecret copy = masked_clone(generator, *key);
  OwnedCipherContext context = create_with_keys(std::move(key), std::move(copy));
  if (!context || !draw_iv(generator, *context)) return nullptr;
  masked_seal(*context->key_as_set);
  return context;
}

OwnedCipherContext cctx_create_random(RandomGenerator& generator) {
  return cctx_create(&generator, masked_create_random(generator, GOST_KEY_SIZE));
}

OwnedCipherContext cctx_duplicate(RandomGenerator* generator, const CipherContext& source) {
  return create_with_keys(masked_clone(generator, *source.key_in_use),
                          masked_clone(generator, *source.key_as_set));
}

bool cctx_reset(RandomGenerator* generator, CipherContext& context) {
  if (!draw_iv(generator, context)) return false;
  context.counter = {};
  context.feedback = {};
  context.byte_count = 0;
  context.mac_fed = false;
  masked_assign(generator, *context.key_in_use, *context.key_as_set);
  return true;
}

bool cctx_verify(const CipherContext& context, const SecureBuffer& sbox) {
  return masked_verify(*context.key_as_set) && secbuf_verify(sbox);
}

bool cctx_passes(KeyCheck check, const CipherContext& context, const SecureBuffer& sbox) {
  if (check == KeyCheck::VERIFY && !cctx_verify(context, sbox)) return fail(NTE_FAIL, DETAIL_KEY_CHECK);
  return true;
}
