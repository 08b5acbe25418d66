#include "core/masked_secret.h"

#include "core/random.h"
#include "core/word_masks.h"

namespace {

// Two shares of zeros.
OwnedSecret create_shares(size_t size) {
  if (size < MASKED_PREFIX_SIZE) return fail(NTE_BAD_LEN);
  OwnedSecret secret(cspmem_new<MaskedSecret>().release());
  if (!secret) return nullptr;
  secret->value = secbuf_create(size, HEAP_GENERAL);
  secret->mask = secbuf_create(size, HEAP_SECRET);
  return secret->value && secret->mask ? std::move(secret) : nullptr;
}

// Draws the mask of new shares, and leaves it zero without a seeded generator.
bool draw_mask(RandomGenerator* generator, MaskedSecret& secret) {
  return !random_can_mask(generator) ||
         generator->get_bytes(*generator, secret.mask->bytes().first(MASKED_PREFIX_SIZE));
}

void add_to_prefix(SecureBuffer& share, Bytes words) {
  bignum_words_add(share.bytes(), words, share.bytes().first(MASKED_PREFIX_SIZE));
}

void assign_share(SecureBuffer& destination, const SecureBuffer& source) {
  copy_bytes(destination.bytes(), source.bytes());
  destination.checksum = source.checksum;
}

}  // namespace

void masked_free(MaskedSecret* secret) { HeapReleaser<HEAP_GENERAL>()(secret); }

OwnedSecret masked_create(RandomGenerator* generator, Bytes secret) {
  OwnedSecret masked = create_shares(secret.size());
  if (!masked || !draw_mask(generator, *masked)) return nullptr;
  // The masked part goes straight from the caller's bytes to its masked form.
  const MutableBytes value = masked->value->bytes();
  bignum_words_add(secret, masked->mask_bytes(), value.first(MASKED_PREFIX_SIZE));
  copy_bytes(value.subspan(MASKED_PREFIX_SIZE), secret.subspan(MASKED_PREFIX_SIZE));
  masked_seal(*masked);
  return masked;
}

OwnedSecret masked_create_holder(RandomGenerator* generator, size_t size) {
  OwnedSecret holder = create_shares(size);
  if (!holder || !draw_mask(generator, *holder)) return nullptr;
  add_to_prefix(*holder->value, holder->mask_bytes());
  masked_seal(*holder);
  return holder;
}

OwnedSecret masked_create_random(RandomGenerator& generator, size_t size) {
  OwnedSecret secret = create_shares(size);
  if (!secret) return nullptr;
  // Two random shares make a random secret that is never formed in clear. Until they are drawn, they lie side
  // by side in the generator's block, which keeps nothing of what it has handed out.
  if (!generator.get_bytes(generator, secret->value->bytes()) || !draw_mask(&generator, *secret)) {
    return nullptr;
  }
  masked_seal(*secret);
  return secret;
}

OwnedSecret masked_create_public(Bytes value) {
  OwnedSecret holder(cspmem_new<MaskedSecret>().release());
  if (!holder) return nullptr;
  holder->value = secbuf_copy(value, HEAP_GENERAL);
  return holder->value ? std::move(holder) : nullptr;
}

OwnedSecret masked_clone(RandomGenerator* generator, const MaskedSecret& source) {
  OwnedSecret clone(cspmem_new<MaskedSecret>().release());
  if (!clone) return nullptr;
  clone->value = secbuf_clone(*source.value);
  if (!clone->value) return nullptr;
  if (!source.mask) return clone;

  clone->mask = secbuf_clone(*source.mask);
  if (!clone->mask) return nullptr;
  if (random_can_mask(generator) && !masked_remask(*generator, *clone)) return nullptr;
  return clone;
}

void masked_assign(RandomGenerator* generator, MaskedSecret& destination, const MaskedSecret& source) {
  assign_share(*destination.value, *source.value);
  assign_share(*destination.mask, *source.mask);
  if (random_can_mask(generator)) masked_remask(*generator, destination);
}

bool masked_remask(RandomGenerator& generator, MaskedSecret& secret) {
  Wiped<std::array<uint8_t, MASKED_PREFIX_SIZE>> fresh;
  if (!generator.get_bytes(generator, fresh)) return false;
  add_to_prefix(*secret.value, fresh);
  add_to_prefix(*secret.mask, fresh);
  masked_seal(secret);
  return true;
}

void masked_seal(MaskedSecret& secret) {
  secbuf_seal(*secret.value);
  if (secret.mask) secbuf_seal(*secret.mask);
}

bool masked_verify(const MaskedSecret& secret) {
  return secbuf_verify(*secret.value) && (!secret.mask || secbuf_verify(*secret.mask));
}

void masked_reveal(const MaskedSecret& secret, MutableBytes clear) {
  copy_bytes(clear, secret.value->bytes());
  if (secret.mask) bignum_words_sub(clear, secret.mask_bytes(), clear.first(MASKED_PREFIX_SIZE));
}
