// The rounds of GOST 28147-89, written once for every mode and for the hash. Internal to the core.
//
// A round is a chain of steps that each wait for the one before, so a single block leaves most of the
// processor idle. Where blocks do not depend on each other, several go through the rounds side by side, each
// in its own lane.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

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

// The rounds of four lanes under a masked key, in asm. The key is added as the other rounds add it: the value
// share to n1 in EAX, then minus the mask share. Each round leaves the new n1 where n2 was, so rounds take
// turns at which half of a lane's Halves holds n1.
#ifdef __x86_64__
// The eight halves stay in registers, and the look-ups go straight into n2: twelve instructions a lane. The
// compiler's rounds keep the XORs in an order that spends a move or two more, and wait longer for a round.
// clang-format off
#define NV_MASKED_LANE(LANE)                                \
  "mov %[n1_" #LANE "], %%eax\n\t"                          \
  "add %[value], %%eax\n\t"                                \
  "sub %[mask], %%eax\n\t"                                 \
  "movzbl %%al, %%ecx\n\t"                                 \
  "xor (%[table], %%rcx, 4), %[n2_" #LANE "]\n\t"           \
  "movzbl %%ah, %%ecx\n\t"                                 \
  "xor 1024(%[table], %%rcx, 4), %[n2_" #LANE "]\n\t"       \
  "shr $16, %%eax\n\t"                                     \
  "movzbl %%al, %%ecx\n\t"                                 \
  "xor 2048(%[table], %%rcx, 4), %[n2_" #LANE "]\n\t"       \
  "movzbl %%ah, %%ecx\n\t"                                 \
  "xor 3072(%[table], %%rcx, 4), %[n2_" #LANE "]\n\t"
// clang-format on
#define NV_SCRATCH "rax", "rcx"
#else
// Four lanes' halves do not fit x86's registers, and the compiler, keeping them in memory, spends moves on
// copying them into registers and between them. This round takes each half from memory as an operand:
// fourteen instructions a lane.
// clang-format off
#define NV_MASKED_LANE(LANE)                   \
  "mov %[n1_" #LANE "], %%eax\n\t"             \
  "add %[value], %%eax\n\t"                   \
  "sub %[mask], %%eax\n\t"                    \
  "movzbl %%al, %%ecx\n\t"                    \
  "mov (%[table], %%ecx, 4), %%ebx\n\t"       \
  "movzbl %%ah, %%ecx\n\t"                    \
  "xor 1024(%[table], %%ecx, 4), %%ebx\n\t"   \
  "shr $16, %%eax\n\t"                        \
  "movzbl %%al, %%ecx\n\t"                    \
  "xor 2048(%[table], %%ecx, 4), %%ebx\n\t"   \
  "movzbl %%ah, %%ecx\n\t"                    \
  "xor 3072(%[table], %%ecx, 4), %%ebx\n\t"   \
  "xor %[n2_" #LANE "], %%ebx\n\t"             \
  "mov %%ebx, %[n2_" #LANE "]\n\t"
// clang-format on
#define NV_SCRATCH "eax", "ebx", "ecx"
#endif
// Where the halves and the key shares lie: in registers on x64, in memory on x86.
#ifdef __x86_64__
#define NV_HALF_IN "r"
#define NV_HALF_OUT "+r"
#define NV_SHARE "r"
#else
#define NV_HALF_IN "m"
#define NV_HALF_OUT "+m"
#define NV_SHARE "rm"
#endif

// One round of the lanes in `lanes`, a plain array of the calling function's own, whose members N1 and N2
// hold n1 and n2. An operand that the compiler must reach through a reference or a call takes a register for
// its address without optimisation, and x86 has not eight to spare; a member of a local array is found in the
// frame. On x86 the operands lie at offsets from the stack pointer as well, where the processor may pass a
// stored half on to the next round's load at once: through another register, it measured a quarter slower.
#define NV_MASKED_ROUND(N1, N2, VALUE, MASK)                                                               \
  asm(NV_MASKED_LANE(0) NV_MASKED_LANE(1) NV_MASKED_LANE(2) NV_MASKED_LANE(3)                              \
      : [n2_0] NV_HALF_OUT(lanes[0].N2), [n2_1] NV_HALF_OUT(lanes[1].N2), [n2_2] NV_HALF_OUT(lanes[2].N2), \
        [n2_3] NV_HALF_OUT(lanes[3].N2)                                                                    \
      : [n1_0] NV_HALF_IN(lanes[0].N1), [n1_1] NV_HALF_IN(lanes[1].N1), [n1_2] NV_HALF_IN(lanes[2].N1),    \
        [n1_3] NV_HALF_IN(lanes[3].N1), [value] NV_SHARE(VALUE), [mask] NV_SHARE(MASK),                    \
        [table] "r"(table.data()), "m"(table)                                                              \
      : NV_SCRATCH, "cc")

template <RoundSchedule Schedule>
[[gnu::always_inline]] inline Lanes<CIPHER_LANES> run_masked_rounds(Lanes<CIPHER_LANES> blocks,
                                                                    const MaskedKey& key,
                                                                    const ExpandedSbox& table) {
  static_assert(Schedule.rounds % 2 == 0);  // so n1 is back in its place at the end
  static_assert(CIPHER_LANES == 4 && sizeof(table[0]) == 1024);
  Halves lanes[CIPHER_LANES];  // NOLINT(*-avoid-c-arrays): see NV_MASKED_ROUND
  std::ranges::copy(blocks, lanes);
#pragma GCC unroll 16
  for (size_t round = 0; round < Schedule.rounds; round += 2) {
    const size_t first = Schedule.key_word(round);
    const size_t second = Schedule.key_word(round + 1);
    // The mask share is read before the value share: on x86 the other order measured 3 % slower.
    const uint32_t first_mask = key.mask[first];
    const uint32_t first_value = key.value[first];
    NV_MASKED_ROUND(n1, n2, first_value, first_mask);
    const uint32_t second_mask = key.mask[second];
    const uint32_t second_value = key.value[second];
    NV_MASKED_ROUND(n2, n1, second_value, second_mask);
  }
  std::ranges::copy(lanes, blocks.begin());
  return blocks;
}
#undef NV_MASKED_LANE
#undef NV_SCRATCH
#undef NV_HALF_IN
#undef NV_HALF_OUT
#undef NV_SHARE
#undef NV_MASKED_ROUND

template <RoundSchedule Schedule, size_t Count, class Key>
[[gnu::always_inline]] inline Lanes<Count> run_each_round(Lanes<Count> blocks, const Key& key,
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
  return blocks;
}

template <RoundSchedule Schedule, size_t Count, class Key>
[[gnu::always_inline]] inline Lanes<Count> run_rounds(Lanes<Count> blocks, const Key& key,
                                                      const ExpandedSbox& table) {
  if constexpr (Count == CIPHER_LANES && std::is_same_v<Key, MaskedKey>) {
    blocks = run_masked_rounds<Schedule>(blocks, key, table);
  } else {
    blocks = run_each_round<Schedule>(blocks, key, table);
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
