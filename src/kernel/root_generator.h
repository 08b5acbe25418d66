// The root generator with what feeds it: the outside random source, and the seed that is stored between runs.
#pragma once

#include "core/random.h"
#include "support/kc_status.h"

// In the support library's registry: a RandomSavedState, one for each user.
inline constexpr char ROOT_SEED_PATH[] = R"(\local\Random\RootRandomSeed)";

struct RootGenerator {
  RandomRoot random;
  bool support_library_bound;
  bool random_library_bound;
  KcList* sources;
  KcContext* source;
};

// Binds the outside libraries and seeds a new generator. The lock is the caller's to create and delete.
bool root_create(RootGenerator& root, const SecureBuffer& sbox);
// Also undoes a root_create that failed.
void root_destroy(RootGenerator& root);

// Before a key pair is generated: reseeds from the stored seed and `count` bytes of the outside source, and
// stores the new seed. A failure leaves the generator usable.
bool kernel_reseed_root(RootGenerator& root, size_t count);

// For a new context: stirs the input in, stores the new seed and draws the context's own.
bool root_seed_context(RootGenerator& root, const RandomFreshInput& input, RandomFreshInput& drawn);

// After each run of the self-tests: reseeds if the source needs nobody's attention, and stores the seed.
void root_refresh(RootGenerator& root);

bool root_draw(RootGenerator& root, RandomFreshInput& drawn);

// Puts a timing sample into one of the input's 8-byte places.
void fresh_input_sample(RandomFreshInput& input, size_t place);
