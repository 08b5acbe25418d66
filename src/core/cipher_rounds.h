// The rounds of GOST 28147-89, written once for every mode and for the hash. Internal to the core.
//
// A round is a chain of steps that each wait for the one before, so a single block leaves most of the
// processor idle. Where blocks do not depend on each other, several go through the rounds side by side, each
// in its own lane.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/cipher_context.h"
#include "core/sbox.h"
#include "core/word_masks.h"

// On either architecture: on x86 the halves of four lanes spill, and still go faster than two lanes.
constexpr size_t CIPHER_LANES = 4;
constexpr size_t CIPHER_KEY_WORDS = GOST_KEY_SIZE / 4;
// Work on masked data has clear words in registers, and wipes this much stack in case one was spilled.
constexpr size_t CIPHER_STACK_DEPTH = 512;

struct Halves {
  uint32_t n1;
  uint32_t n2;
};

template <size_t Count>
using Lanes = std::array<Halves, Count>;

inline Halves load_block(const uint8_t* from) { return {load_le32(from), load_le32(from + 4)}; }

inline Halves load_unmasked_block(Bytes value, Bytes mask, size_t offset) {
  return {unmasked_word(value, mask, offset), unmasked_word(value, mask, offset + 4)};
}

inline void store_block(uint8_t* to, Halves block) {
  store_le32(to, block.n1);
  store_le32(to + 4, block.n2);
}

inline Halves operator^(Halves a, Halves b) { return {a.n1 ^ b.n1, a.n2 ^ b.n2}; }

// A key in its two shares. They are volatile so that each round reads them where they lie, and the compiler
// keeps no copy on the stack.
struct MaskedKey {
  const volatile uint32_t* value;
  const volatile uint32_t* mask;

  explicit MaskedKey(const CipherContext& context)
      : value(reinterpret_cast<const uint32_t*>(context.key_in_use->value->data)),
        mask(reinterpret_cast<const uint32_t*>(context.key_in_use->mask->data)) {}

  // What adds key word `index` to the half of a lane.
  [[gnu::always_inline]] auto adder(size_t index) const {
    return [value_word = value[index], mask_word = mask[index]](uint32_t half, size_t /*lane*/) {
      return opaque(half + value_word) - mask_word;
    };
  }
};

// The key words go forwards for so many rounds, and backwards for the rest.
struct RoundSchedule {
  size_t rounds;
  size_t forward_rounds;
  bool last_round_exchanges;

  constexpr size_t key_word(size_t round) const {
    const size_t step = round % CIPHER_KEY_WORDS;
    return round < forward_rounds ? step : CIPHER_KEY_WORDS - 1 - step;
  }
};

constexpr RoundSchedule ENCRYPTION = {32, 24, false};
constexpr RoundSchedule DECRYPTION = {32, 8, false};
constexpr RoundSchedule MAC_STEP = {16, 16, true};

// half XOR the round function of x. The outer bytes are at hand a step before the inner ones; the barriers
// keep the XORs in that order, where the compiler would string them up behind the last look-up. On x86 four
// lanes take every register, and the copies that the barriers make cost more than the order gains: from
// UNORDERED_LANES lanes on, the compiler orders the XORs.
constexpr size_t UNORDERED_LANES = sizeof(void*) == 8 ? SIZE_MAX : CIPHER_LANES;

template <size_t Count>
[[gnu::always_inline]] inline uint32_t mix_half(uint32_t half, uint32_t x, const ExpandedSbox& table) {
  if constexpr (Count >= UNORDERED_LANES) {
    return half ^ table[0][x & 0xFF] ^ table[3][x >> 24] ^ table[1][x >> 8 & 0xFF] ^ table[2][x >> 16 & 0xFF];
  }
  const uint32_t outer = opaque(opaque(half ^ table[0][x & 0xFF]) ^ table[3][x >> 24]);
  return outer ^ opaque(table[1][x >> 8 & 0xFF] ^ table[2][x >> 16 & 0xFF]);
}

template <RoundSchedule Schedule, size_t Count, class Key>
[[gnu::always_inline]] inline Lanes<Count> run_rounds(Lanes<Count> blocks, const Key& key,
                                                      const ExpandedSbox& table) {
#pragma GCC unroll 32
  for (size_t round = 0; round < Schedule.rounds; ++round) {
    const auto add_key = key.adder(Schedule.key_word(round));
#pragma GCC unroll 8
    for (size_t lane = 0; lane < Count; ++lane) {
      const Halves block = blocks[lane];
      blocks[lane] = {mix_half<Count>(block.n2, add_key(block.n1, lane), table), block.n1};
    }
  }
  if (!Schedule.last_round_exchanges) {
#pragma GCC unroll 8
    for (Halves& block : blocks) block = {block.n2, block.n1};
  }
  return blocks;
}

template <RoundSchedule Schedule>
[[gnu::always_inline]] inline Halves run_rounds(Halves block, const MaskedKey& key,
                                                const ExpandedSbox& table) {
  return run_rounds<Schedule>(Lanes<1>{block}, key, table)[0];
}

// A piece of a stream, cut where its blocks begin and end.
template <class Span>
struct StreamPiece {
  size_t head_offset;  // how much of the head's block earlier pieces filled
  Span head;           // goes on with that block
  Span blocks;
  Span tail;  // begins a block that it does not fill
};

// Cuts the next piece of the context's stream, and counts it.
template <class Span>
StreamPiece<Span> take_piece(Span data, CipherContext& context) {
  const size_t offset = context.byte_count % GOST_BLOCK_SIZE;
  const size_t head = std::min((GOST_BLOCK_SIZE - offset) % GOST_BLOCK_SIZE, data.size());
  const size_t tail = (data.size() - head) % GOST_BLOCK_SIZE;
  context.byte_count += static_cast<uint32_t>(data.size());
  return {offset, data.first(head), data.subspan(head, data.size() - head - tail), data.last(tail)};
}
