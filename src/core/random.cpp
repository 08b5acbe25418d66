#include "core/random.h"

#include <algorithm>

#include "core/check_memory.h"
#include "core/cipher_modes.h"
#include "core/error_detail.h"
#include "core/hash.h"
#include "core/random_mix.h"
#include "core/random_tests.h"
#include "core/tester.h"
#include "core/timing_entropy.h"
#include "core/word_masks.h"

namespace {

// What stands in for input that there is none of.
constexpr uint8_t FILLER_BYTE = 0xA7;
constexpr uint32_t FILLER_WORD = 0x6D3B95C1;

constexpr uint32_t WORD_0_OF_EMPTY_STATE = 15;  // no mixing would ever change a register of zeros
constexpr uint32_t BLOCKS_PER_REKEY = 101;
// A sound block fails the poker test about one time in twenty. With five attempts a sound generator would
// fail one refill in three million, and so one opening of a container in some 120,000; with eight, one refill
// in 27 thousand million.
constexpr int BLOCK_ATTEMPTS = 8;

using ShortInput = std::array<uint32_t, RANDOM_SHORT_INPUT_WORDS>;
using LongInput = std::array<uint32_t, RANDOM_LONG_INPUT_WORDS>;
using TimingSample = std::array<uint32_t, TIMING_SAMPLE_SIZE / 4>;

static_assert(sizeof(RandomRegister) == RANDOM_STATE_SIZE);
static_assert(sizeof(RandomRegister) + sizeof(LongInput) == RANDOM_FRESH_SIZE);

// A context's generator has an owner, all of whose fields are set; the root's owner is all null.
bool has_owner(const RandomGenerator& generator) { return generator.owner.root != nullptr; }

bool is_seeded(const RandomGenerator& generator) {
  return generator.seed_register && generator.seed_register->checksummed;
}

RandomRegister& words_of(SecureBuffer& buffer) { return *reinterpret_cast<RandomRegister*>(buffer.data); }

TimingSample take_timing_sample() {
  TimingSample sample = {};
  timing_entropy_sample(mutable_bytes_of(sample));
  return sample;
}

void add_words(MutableBytes to, Bytes words) { bignum_words_add(to, words, to.first(words.size())); }

// A context's input comes from the root; the root's own comes from the clocks.
bool collect_input(RandomGenerator& generator, MutableBytes input) {
  if (has_owner(generator)) {
    RandomRoot& root = *generator.owner.root;
    const LockGuard lock(root.lock);
    if (root.generator) return root.generator->get_bytes(*root.generator, input);
  }
  std::ranges::fill(input, FILLER_BYTE);
  add_words(input, bytes_of(std::array{take_timing_sample(), take_timing_sample()}));
  return true;
}

bool random_fresh_input(RandomGenerator& generator, MutableBytes input) {
  if (!collect_input(generator, input)) return false;
  if (!generator.cipher_key) return true;
  if (!tester_passed(SELFTEST_CFB_ENC)) return fail(NTE_FAIL, DETAIL_CFB_UNTESTED);
  cctx_cfb_encrypt(input, *generator.cipher_key, *generator.cipher_key_sbox);
  return true;
}

// The register moves on even if no input can be had: its secret state alone keeps the output unpredictable.
template <class Input>
void stir(RandomGenerator& generator, SecureBuffer& buffer) {
  Wiped<Input> input;
  random_fresh_input(generator, input.bytes());
  random_mix(words_of(buffer), input);
  secbuf_seal(buffer);
}

void rekey_working_register(RandomGenerator& generator) {
  SecureBuffer& seed = *generator.seed_register;
  stir<LongInput>(generator, seed);
  copy_bytes(generator.working_register->bytes(), seed.bytes());
  ++words_of(seed)[0];
  secbuf_seal(seed);
  generator.block_counter = 0;
}

// The register that made a block would make it again, and with it all that the block has handed out. So it
// moves on as soon as the block is made, taking the input of the next block early; the way back needs the
// register that it came from, whose last words choose the step. What it holds now is the next block's key and
// IV: a snapshot of the memory gives the unread rest of this block and all of the next one, and more where
// the input of the blocks after that can be foreseen, as a context's can from the root's block in the same
// memory. A re-key is due instead when the next block starts again from the seed register, and then nothing
// of it is needed any more.
void move_on(RandomGenerator& generator) {
  SecureBuffer& working = *generator.working_register;
  if (generator.block_counter < BLOCKS_PER_REKEY) {
    stir<ShortInput>(generator, working);
    return;
  }
  wipe(working.bytes());
  secbuf_seal(working);
}

// The working register is ready for this block, unless a re-key is due.
bool make_block(RandomGenerator& generator) {
  if (generator.block_counter >= BLOCKS_PER_REKEY) {
    rekey_working_register(generator);
    stir<ShortInput>(generator, *generator.working_register);
  }
  ++generator.block_counter;

  const Bytes working = generator.working_register->bytes();
  const MutableBytes block = generator.output_block->bytes();
  std::ranges::fill(block, 0);
  // The key goes unmasked: its mask would have to come from the block that is being made.
  const bool made = cctx_cfb_oneshot(nullptr, block, working.first(GOST_KEY_SIZE),
                                     working.subspan(GOST_KEY_SIZE, GOST_BLOCK_SIZE), *generator.sbox);
  move_on(generator);
  return made;
}

bool random_refill(RandomGenerator& generator) {
  if (has_owner(generator) && !tester_passed(SELFTEST_RANDOM)) return fail(NTE_FAIL, DETAIL_SELFTEST);
  generator.ready = false;
  for (int attempt = 0; attempt < BLOCK_ATTEMPTS; ++attempt) {
    if (!make_block(generator)) return false;
    if (!random_poker_test(generator.output_block->bytes())) continue;
    secbuf_seal(*generator.output_block);
    generator.read_position = 0;
    generator.ready = true;
    return true;
  }
  return fail(NTE_FAIL, DETAIL_RNG_BLOCK);
}

bool may_load(const RandomGenerator& generator, const RandomSeeding& seeding) {
  if (has_owner(generator)) {
    if (!tester_passed(SELFTEST_HASH32 | SELFTEST_RANDOM)) return fail(NTE_FAIL, DETAIL_SELFTEST);
    if (seeding.key && !tester_passed(SELFTEST_ECB_ENC)) return fail(NTE_FAIL);
  }
  if (seeding.saved && !random_saved_state_valid(*seeding.saved)) return fail(NTE_KEYSET_ENTRY_BAD);
  return true;
}

bool provide_buffer(OwnedBuffer& buffer, size_t size) {
  if (!buffer) buffer = secbuf_create(size, HEAP_GENERAL);
  return buffer != nullptr;
}

// The state of a generator that has none, or a damaged one. It takes its part off the fresh input.
void invent_state(MutableBytes state, Bytes& fresh, const SecureBuffer& old_register) {
  if (!fresh.empty()) {
    copy_bytes(state, fresh.first(state.size()));
    fresh = fresh.subspan(state.size());
    return;
  }
  std::ranges::fill(state, FILLER_BYTE);
  add_words(state, old_register.bytes());
  add_words(state, bytes_of(take_timing_sample()));
}

// The input of a seeding that brings none: the owner's name and the clocks.
void invent_input(LongInput& input, const RandomGenerator& generator) {
  HashValue digest = {};
  if (has_owner(generator)) {
    const RandomOwner& owner = generator.owner;
    hctx_digest(digest, owner.name, sbox_table(*generator.sbox), owner.hash_start_vector->bytes());
  }
  input.fill(FILLER_WORD);
  add_words(mutable_bytes_of(input), Bytes(digest).first(sizeof input));
  const TimingSample sample = take_timing_sample();
  input.front() += sample[0];
  input.back() += sample[1];
}

// The new cipher key is the start of the state, encrypted under the key of the seeding.
bool replace_cipher_key(RandomGenerator& generator, Bytes state, CipherContext& cipher,
                        const SecureBuffer* key_sbox) {
  Wiped<std::array<uint8_t, GOST_KEY_SIZE>> key;
  copy_bytes(key, state.first(key.size()));
  cctx_cfb_encrypt(key, cipher, *generator.sbox);
  generator.cipher_key = cctx_create(&generator, masked_create(&generator, key));
  generator.cipher_key_sbox = key_sbox ? key_sbox : generator.sbox;
  return generator.cipher_key != nullptr;
}

bool random_load_state(RandomGenerator& generator, RandomSeeding& seeding) {
  if (!may_load(generator, seeding) || !provide_buffer(generator.seed_register, RANDOM_STATE_SIZE) ||
      !provide_buffer(generator.working_register, RANDOM_STATE_SIZE)) {
    return false;
  }
  OwnedCipherContext cipher;  // one CFB stream runs through all that the key encrypts
  if (seeding.key) {
    cipher = cctx_create(&generator, std::move(seeding.key));
    if (!cipher) return false;
  }

  SecureBuffer& seed = *generator.seed_register;
  Bytes fresh = seeding.fresh ? Bytes(*seeding.fresh) : Bytes();
  Wiped<RandomRegister> state;
  if (seeding.saved) {
    copy_bytes(state.bytes(), seeding.saved->state);
  } else if (secbuf_verify(seed)) {
    copy_bytes(state.bytes(), seed.bytes());
  } else {
    invent_state(state.bytes(), fresh, seed);
    if (cipher) cctx_cfb_encrypt(state.bytes(), *cipher, *generator.sbox);
  }

  Wiped<LongInput> input;
  if (fresh.empty()) {
    invent_input(input, generator);
  } else {
    copy_bytes(input.bytes(), fresh.first(sizeof(LongInput)));
  }
  if (cipher) {
    if (has_owner(generator) && !replace_cipher_key(generator, state.bytes(), *cipher, seeding.key_sbox)) {
      return false;
    }
    cctx_cfb_encrypt(input.bytes(), *cipher, *generator.sbox);
  }

  if (state == RandomRegister{}) state[0] = WORD_0_OF_EMPTY_STATE;
  random_mix(state, input);
  copy_bytes(seed.bytes(), state.bytes());
  secbuf_seal(seed);
  return true;
}

}  // namespace

void random_destroy(RandomGenerator* generator) { HeapReleaser<HEAP_GENERAL>()(generator); }

OwnedGenerator random_create(const RandomOwner* owner, const SecureBuffer& sbox) {
  OwnedGenerator generator(cspmem_new<RandomGenerator>().release());
  if (!generator) return nullptr;
  generator->get_bytes = random_get_bytes;
  generator->is_ready = random_is_ready;
  generator->get_state = random_get_state;
  generator->reseed = random_reseed;
  generator->sbox = &sbox;
  if (owner) generator->owner = *owner;
  return generator;
}

bool random_seed(RandomGenerator& generator, RandomSeeding seeding) {
  if (!random_load_state(generator, seeding) || !provide_buffer(generator.output_block, RANDOM_BLOCK_SIZE)) {
    return false;
  }
  generator.block_counter = BLOCKS_PER_REKEY;
  return random_refill(generator) && (!seeding.test_statistics || random_stat_test(generator));
}

bool random_reseed(RandomGenerator& generator, const RandomState* state) {
  if (!state) return random_seed(generator, {});
  const auto saved = cspmem_new<RandomSavedState, HEAP_SECRET>();
  if (!saved) return false;
  saved->state = *state;
  checkmem_compute(saved->state, saved->checksum);
  return random_seed(generator, {.saved = saved.get()});
}

bool random_get_bytes(RandomGenerator& generator, MutableBytes out) {
  if (!generator.output_block) return fail(NTE_FAIL);
  const bool usable = generator.ready && secbuf_verify(*generator.output_block);
  if (!usable && !random_refill(generator)) return false;

  // What is handed out becomes a key, a mask or a k, and so it is the caller's alone: the block keeps none.
  while (!out.empty()) {
    const MutableBytes unread = generator.output_block->bytes().subspan(generator.read_position);
    const MutableBytes piece = unread.first(std::min(unread.size(), out.size()));
    copy_bytes(out, piece);
    wipe(piece);
    out = out.subspan(piece.size());
    generator.read_position += static_cast<uint32_t>(piece.size());
    if (generator.read_position == RANDOM_BLOCK_SIZE && !random_refill(generator)) return false;
  }
  secbuf_seal(*generator.output_block);
  return true;
}

bool random_is_ready(const RandomGenerator* generator) { return generator && generator->ready; }

bool random_get_state(const RandomGenerator& generator, RandomState& state) {
  if (!is_seeded(generator)) return false;
  copy_bytes(state, generator.seed_register->bytes());
  return true;
}

bool random_save_state(const RandomGenerator& generator, RandomSavedState& saved) {
  if (!random_get_state(generator, saved.state)) return false;
  saved.checksum = generator.seed_register->checksum;
  return true;
}

bool random_saved_state_valid(const RandomSavedState& saved) {
  return checkmem_verify(saved.state, saved.checksum);
}
