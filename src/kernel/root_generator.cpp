#include "kernel/root_generator.h"

#include "core/timing_entropy.h"
#include "core/word_masks.h"
#include "support/kcrandom.h"
#include "support/kcsupport.h"

namespace {

enum class StoredSeed { SOUND, ABSENT, UNREADABLE };

// A damaged seed counts as none: starting from it would leave the generator with timing samples only.
StoredSeed read_stored_seed(RandomSavedState& seed) {
  DWORD length = sizeof seed;
  const KcStatus status = support_registry_get_hex(ROOT_SEED_PATH, &length, mutable_bytes_of(seed).data());
  if (status == KC_E_NO_SECTION || status == KC_E_NO_VALUE || length != sizeof seed) {
    return StoredSeed::ABSENT;
  }
  if (status != KC_OK) return StoredSeed::UNREADABLE;
  return random_saved_state_valid(seed) ? StoredSeed::SOUND : StoredSeed::ABSENT;
}

bool kernel_save_seed(const RandomGenerator& generator) {
  Wiped<RandomSavedState> seed;
  if (!random_save_state(generator, seed) ||
      support_registry_put_hex(ROOT_SEED_PATH, sizeof seed, seed.bytes().data()) != KC_OK) {
    return fail(NTE_FAIL);
  }
  return true;
}

bool source_is(KcContext* source, DWORD kind) {
  DWORD actual = 0;
  return kcrandom_type_get(source, &actual) == KC_OK && actual == kind;
}

// Added, not written, so that the source's bytes and the timing samples cost each other nothing.
bool add_from_source(KcContext* source, size_t count, RandomFreshInput& input) {
  Wiped<RandomFreshInput> outside;
  if (kcrandom(source, static_cast<DWORD>(count), outside.data()) != KC_OK) return fail(NTE_FAIL);
  bignum_words_add(input, outside, input);
  return true;
}

bool add_if_unattended(KcContext* source, RandomFreshInput& input) {
  return source_is(source, KC_RANDOM_KIND_UNATTENDED) && add_from_source(source, input.size(), input);
}

bool reseed_from(KcContext* source, size_t count, RandomGenerator& generator) {
  Wiped<RandomFreshInput> input;
  fresh_input_sample(input, 0);
  Wiped<RandomSavedState> seed;
  const StoredSeed stored = read_stored_seed(seed);
  if (stored == StoredSeed::UNREADABLE) return fail(NTE_FAIL);
  fresh_input_sample(input, 1);

  const bool sound = stored == StoredSeed::SOUND;
  if (!sound && !source_is(source, KC_RANDOM_KIND_SCARCE)) count = input.size();
  return add_from_source(source, count, input) &&
         random_seed(generator, {.saved = sound ? &seed : nullptr, .fresh = &input}) &&
         kernel_save_seed(generator);
}

OwnedKcContext open_source(KcList* sources) {
  KcContext* source = nullptr;
  if (kcrandom_find_mask(sources, &source, KC_RANDOM_ANY_KIND) != KC_OK) return fail(NTE_FAIL);
  return OwnedKcContext(source);
}

}  // namespace

bool root_create(RootGenerator& root, const SecureBuffer& sbox) {
  const LockGuard guard(root.random.lock);
  root.support_library_bound = extlib_kcsupport_load() == KC_OK;
  root.random_library_bound = root.support_library_bound && extlib_kcrandom_load() == KC_OK;
  if (!root.random_library_bound || kcrandom_register_all(&root.sources) != KC_OK) return fail(NTE_FAIL);
  root.source = open_source(root.sources).release();
  if (!root.source) return false;
  root.random.generator = random_create(nullptr, sbox);
  return root.random.generator && reseed_from(root.source, 0, *root.random.generator);
}

void root_destroy(RootGenerator& root) {
  root.random.generator.reset();
  if (root.source) supsys_context_free(root.source);
  if (root.sources) supsys_unregister_all(root.sources, TRUE);
  if (root.random_library_bound) extlib_kcrandom_unload(true);
  if (root.support_library_bound) extlib_kcsupport_unload();
}

bool kernel_reseed_root(RootGenerator& root, size_t count) {
  const LockGuard guard(root.random.lock);
  const OwnedKcContext source = open_source(root.sources);
  return source && reseed_from(source.get(), count, *root.random.generator);
}

// Every user can read the seed that was stored on their behalf, and the generator is the same for all. The
// source's bytes keep the last caller from working out what this one draws.
bool root_seed_context(RootGenerator& root, const RandomFreshInput& input, RandomFreshInput& drawn) {
  const LockGuard guard(root.random.lock);
  RandomGenerator& generator = *root.random.generator;
  Wiped<RandomFreshInput> fresh;
  copy_bytes(fresh, input);
  add_if_unattended(root.source, fresh);
  return random_seed(generator, {.fresh = &fresh}) && kernel_save_seed(generator) && root_draw(root, drawn);
}

void root_refresh(RootGenerator& root) {
  const LockGuard guard(root.random.lock);
  Wiped<RandomFreshInput> fresh;
  if (add_if_unattended(root.source, fresh)) random_seed(*root.random.generator, {.fresh = &fresh});
  kernel_save_seed(*root.random.generator);
}

bool root_draw(RootGenerator& root, RandomFreshInput& drawn) {
  const LockGuard guard(root.random.lock);
  return random_get_bytes(*root.random.generator, drawn);
}

void fresh_input_sample(RandomFreshInput& input, size_t place) {
  timing_entropy_sample(MutableBytes(input).subspan(place * TIMING_SAMPLE_SIZE));
}
