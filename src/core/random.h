// The generator behind every key, mask, IV and per-signature number.
//
// The kernel has one root generator, and each provider context has its own, which draws fresh input from the
// root. A generator has no lock: its owner serialises its use.
#pragma once

#include <array>

#include "core/cipher_context.h"
#include "support/rwlock.h"

constexpr size_t RANDOM_STATE_SIZE = 44;
constexpr size_t RANDOM_FRESH_SIZE = 64;
constexpr size_t RANDOM_BLOCK_SIZE = 1024;

using RandomState = std::array<uint8_t, RANDOM_STATE_SIZE>;
using RandomFreshInput = std::array<uint8_t, RANDOM_FRESH_SIZE>;

// The seed register as it is stored between runs.
struct RandomSavedState {
  RandomState state;
  uint32_t checksum;
};
static_assert(sizeof(RandomSavedState) == 48);

struct RandomRoot;

// What a generator knows of its provider context. All of it outlives the generator.
struct RandomOwner {
  Bytes name;  // the 64-byte container-name field itself: it is read at every seeding
  const SecureBuffer* hash_start_vector;
  RandomRoot* root;
};

struct RandomGenerator {
  // The functions below of the same names. The rest of the core calls a generator only through these.
  bool (*get_bytes)(RandomGenerator& generator, MutableBytes out);
  bool (*is_ready)(const RandomGenerator* generator);
  bool (*get_state)(const RandomGenerator& generator, RandomState& state);
  bool (*reseed)(RandomGenerator& generator, const RandomState* state);

  OwnedCipherContext cipher_key;  // encrypts the fresh input, once the generator was seeded with a key
  const SecureBuffer* cipher_key_sbox;
  bool ready;                    // the output block has passed its test
  OwnedBuffer seed_register;     // the long-term state
  OwnedBuffer working_register;  // gives each block its key and IV
  OwnedBuffer output_block;
  uint32_t block_counter;  // blocks since the working register was last taken from the seed register
  uint32_t read_position;
  const SecureBuffer* sbox;
  RandomOwner owner;  // all null for the root
};

void random_destroy(RandomGenerator* generator);
using OwnedGenerator = Owned<RandomGenerator, random_destroy>;

// The root generator, and the lock that is held around every use of it and of its stored seed.
struct RandomRoot {
  RwLock lock;
  OwnedGenerator generator;
};

// Not yet seeded. The owner is null for the root; the S-box outlives the generator.
OwnedGenerator random_create(const RandomOwner* owner, const SecureBuffer& sbox);

// random_seed(generator, {.fresh = &input, .test_statistics = true})
struct RandomSeeding {
  OwnedSecret key;                          // encrypts the input, and gives the generator its cipher key
  const SecureBuffer* key_sbox = nullptr;   // with a key: that of the owner's cipher set, which stays pinned
  const RandomSavedState* saved = nullptr;  // replaces the state; NTE_KEYSET_ENTRY_BAD if it is damaged
  const RandomFreshInput* fresh = nullptr;  // a first seeding takes all of it, others the first 20 bytes
  bool test_statistics = false;
};

// Stirs the input into the state and makes the first block. If no block passes its test, the generator
// keeps its state, and tries again when it is next asked for bytes.
bool random_seed(RandomGenerator& generator, RandomSeeding seeding);
// Seeds from the given state or, with null, from its own.
bool random_reseed(RandomGenerator& generator, const RandomState* state);

// One that was never seeded fails with NTE_FAIL.
bool random_get_bytes(RandomGenerator& generator, MutableBytes out);
// False for null.
bool random_is_ready(const RandomGenerator* generator);

// The seed register, without and with its checksum. False if it was never seeded.
bool random_get_state(const RandomGenerator& generator, RandomState& state);
bool random_save_state(const RandomGenerator& generator, RandomSavedState& saved);
bool random_saved_state_valid(const RandomSavedState& saved);

// Whether masks and IVs are to be drawn from the generator: it is there and has been seeded. One whose last
// block failed counts too. It tries again when asked, and doing without it would repeat an IV.
inline bool random_can_mask(const RandomGenerator* generator) {
  return generator && (generator->is_ready(generator) || generator->output_block);
}
