#include "core/cipher_modes.h"

#include <utility>

#include "core/cipher_rounds.h"

namespace {

constexpr uint32_t COUNTER_STEP_LOW = 0x01010101;
constexpr uint32_t COUNTER_STEP_HIGH = 0x01010104;

// For the modes whose blocks do not wait for each other: input(block) gives what enters the rounds, and
// output(block, result) takes what leaves them. Within a group of lanes all inputs come before any output.
template <RoundSchedule Schedule, size_t Count = CIPHER_LANES, class Input, class Output>
[[gnu::always_inline]] inline void run_in_lanes(MutableBytes data, const MaskedKey key,
                                                const ExpandedSbox& table, Input input, Output output) {
  constexpr size_t GROUP_SIZE = Count * GOST_BLOCK_SIZE;
  const MutableBytes rest = data.last(data.size() % GROUP_SIZE);
  for (uint8_t* group = data.data(); group != rest.data(); group += GROUP_SIZE) {
    Lanes<Count> blocks;
#pragma GCC unroll 8
    for (size_t lane = 0; lane < Count; ++lane) blocks[lane] = input(group + lane * GOST_BLOCK_SIZE);
    blocks = run_rounds<Schedule>(blocks, key, table);
#pragma GCC unroll 8
    for (size_t lane = 0; lane < Count; ++lane) output(group + lane * GOST_BLOCK_SIZE, blocks[lane]);
  }
  if constexpr (Count > 1) run_in_lanes<Schedule, 1>(rest, key, table, input, output);
}

constexpr auto take_block = [](const uint8_t* block) { return load_block(block); };
constexpr auto put_block = [](uint8_t* block, Halves result) { store_block(block, result); };
constexpr auto add_keystream = [](uint8_t* block, Halves keystream) {
  store_block(block, load_block(block) ^ keystream);
};

bool whole_blocks(Bytes data) {
  if (data.size() % GOST_BLOCK_SIZE != 0) return fail(NTE_BAD_LEN);
  return true;
}

// The low word counts modulo 2^32, the high word modulo 2^32 - 1.
Halves step_counter(Halves counter) {
  const uint32_t high = counter.n2 + COUNTER_STEP_HIGH;
  return {counter.n1 + COUNTER_STEP_LOW, high + (high < COUNTER_STEP_HIGH ? 1 : 0)};
}

// The keystream of a partial block waits in the feedback register. A mode's byte step uses one byte of it,
// and leaves there what the mode needs later.
using ByteStep = void (*)(uint8_t& data, uint8_t& feedback);

void gamma_byte(uint8_t& data, uint8_t& feedback) { data ^= std::exchange(feedback, 0); }
void cfb_encrypt_byte(uint8_t& data, uint8_t& feedback) { feedback = data ^= feedback; }
void cfb_decrypt_byte(uint8_t& data, uint8_t& feedback) { data ^= std::exchange(feedback, data); }

void continue_block(MutableBytes part, size_t offset, CipherContext& context, ByteStep step) {
  for (size_t i = 0; i < part.size(); ++i) step(part[i], context.feedback[offset + i]);
}

// The feedback register holds what is encrypted to give the keystream.
void begin_block(MutableBytes part, CipherContext& context, const SecureBuffer& sbox, ByteStep step) {
  if (part.empty()) return;
  cctx_ecb_encrypt(context.feedback, context, sbox);
  continue_block(part, 0, context, step);
}

}  // namespace

bool cctx_ecb_encrypt(MutableBytes data, const CipherContext& context, const SecureBuffer& sbox) {
  if (!whole_blocks(data)) return false;
  run_in_lanes<ENCRYPTION>(data, MaskedKey(context), sbox_table(sbox), take_block, put_block);
  return true;
}

bool cctx_ecb_decrypt(MutableBytes data, const CipherContext& context, const SecureBuffer& sbox) {
  if (!whole_blocks(data)) return false;
  run_in_lanes<DECRYPTION>(data, MaskedKey(context), sbox_table(sbox), take_block, put_block);
  return true;
}

bool cctx_ecb_encrypt_masked(MutableBytes data, Bytes mask, const CipherContext& context,
                             const SecureBuffer& sbox, KeyCheck check) {
  if (!cctx_passes(check, context, sbox) || !whole_blocks(data)) return false;
  const auto take_unmasked = [=](const uint8_t* block) {
    return load_unmasked_block(data, mask, block - data.data());
  };
  without_residue<CIPHER_STACK_DEPTH>([&] {
    run_in_lanes<ENCRYPTION, 1>(data, MaskedKey(context), sbox_table(sbox), take_unmasked, put_block);
  });
  return true;
}

// In lanes, because key meshing calls it for every kilobyte.
bool cctx_ecb_decrypt_masked(MutableBytes data, Bytes mask, const CipherContext& context,
                             const SecureBuffer& sbox, KeyCheck check) {
  if (!cctx_passes(check, context, sbox) || !whole_blocks(data)) return false;
  const auto put_masked = [=](uint8_t* block, Halves clear) {
    const Halves cover = mask.empty() ? Halves{} : load_block(&mask[block - data.data()]);
    store_block(block, {opaque(clear.n1 + cover.n1), opaque(clear.n2 + cover.n2)});
  };
  without_residue<CIPHER_STACK_DEPTH>(
      [&] { run_in_lanes<DECRYPTION>(data, MaskedKey(context), sbox_table(sbox), take_block, put_masked); });
  return true;
}

void cctx_gamma(MutableBytes data, CipherContext& context, const SecureBuffer& sbox) {
  const auto piece = take_piece(data, context);
  continue_block(piece.head, piece.head_offset, context, gamma_byte);

  Halves counter = load_block(context.counter.data());
  const auto next_counter = [&](const uint8_t*) { return counter = step_counter(counter); };
  run_in_lanes<ENCRYPTION>(piece.blocks, MaskedKey(context), sbox_table(sbox), next_counter, add_keystream);

  if (!piece.tail.empty()) store_block(context.feedback.data(), next_counter(piece.tail.data()));
  store_block(context.counter.data(), counter);
  begin_block(piece.tail, context, sbox, gamma_byte);
}

void cctx_cfb_encrypt(MutableBytes data, CipherContext& context, const SecureBuffer& sbox) {
  const auto piece = take_piece(data, context);
  continue_block(piece.head, piece.head_offset, context, cfb_encrypt_byte);

  const MaskedKey key(context);
  const ExpandedSbox& table = sbox_table(sbox);
  Halves feedback = load_block(context.feedback.data());
  for (size_t at = 0; at < piece.blocks.size(); at += GOST_BLOCK_SIZE) {
    feedback = run_rounds<ENCRYPTION>(feedback, key, table) ^ load_block(&piece.blocks[at]);
    store_block(&piece.blocks[at], feedback);
  }
  store_block(context.feedback.data(), feedback);

  begin_block(piece.tail, context, sbox, cfb_encrypt_byte);
}

void cctx_cfb_decrypt(MutableBytes data, CipherContext& context, const SecureBuffer& sbox) {
  const auto piece = take_piece(data, context);
  continue_block(piece.head, piece.head_offset, context, cfb_decrypt_byte);

  Halves feedback = load_block(context.feedback.data());
  const auto block_before = [&](const uint8_t* block) { return std::exchange(feedback, load_block(block)); };
  run_in_lanes<ENCRYPTION>(piece.blocks, MaskedKey(context), sbox_table(sbox), block_before, add_keystream);
  store_block(context.feedback.data(), feedback);

  begin_block(piece.tail, context, sbox, cfb_decrypt_byte);
}

bool cctx_cfb_oneshot(RandomGenerator* generator, MutableBytes data, Bytes key, Bytes iv,
                      const SecureBuffer& sbox) {
  const OwnedCipherContext context = cctx_create(generator, masked_create(generator, key));
  if (!context) return false;
  copy_bytes(context->feedback, iv);
  cctx_cfb_encrypt(data, *context, sbox);
  return true;
}
