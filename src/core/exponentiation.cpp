#include "core/exponentiation.h"

#include <algorithm>

#include "core/montgomery.h"
#include "core/word_masks.h"

namespace {

// A sliding window begins with a set bit, so its powers are g^16 to g^31.
constexpr size_t SLIDING_WINDOW_BITS = 5;
constexpr size_t SLIDING_WINDOW_POWERS = 1 << (SLIDING_WINDOW_BITS - 1);
// Entry e of the power table's position s is g^((1 + 2e) * 2^s): a window of three bits, the lowest set.
constexpr size_t TABLE_WINDOW_BITS = 3;

// In two shares, of which the mask may be empty. No more than a word of it is ever in clear.
struct Exponent {
  Bytes value;
  Bytes mask;

  size_t size_in_bits() const { return value.size() / sizeof(Word) * WORD_BITS; }

  // Bits beyond the end are zero.
  size_t bits(size_t lowest, size_t count) const {
    size_t field = 0;
    for (size_t bit = std::min(lowest + count, size_in_bits()); bit-- > lowest;) {
      field =
          field << 1 | (unmasked_word(value, mask, bit / WORD_BITS * sizeof(Word)) >> bit % WORD_BITS & 1);
    }
    return field;
  }
};

Bignum residue_of_one(const Modulus& modulus) { return bignum_to_mont(std::array<Word, 1>{1}, modulus); }

Bignum power_by_sliding_windows(Bytes base, const Exponent& exponent, const Modulus& modulus) {
  const Bignum g = bignum_to_mont(Bignum(base), modulus);
  std::array<Bignum, SLIDING_WINDOW_POWERS> powers;
  powers.fill(g);
  for (size_t i = 1; i < SLIDING_WINDOW_BITS; ++i) bignum_modsqr(powers[0], powers[0], modulus);
  for (size_t i = 1; i < powers.size(); ++i) bignum_modmul(powers[i], powers[i - 1], g, modulus);

  Bignum power = residue_of_one(modulus);
  for (size_t position = exponent.size_in_bits(); position > 0;) {
    const bool set = exponent.bits(position - 1, 1) != 0;
    const size_t width = set && position >= SLIDING_WINDOW_BITS ? SLIDING_WINDOW_BITS : 1;
    position -= width;
    for (size_t i = 0; i < width; ++i) bignum_modsqr(power, power, modulus);
    if (set) {
      bignum_modmul(power, power, width == 1 ? g : powers[exponent.bits(position, width - 1)], modulus);
    }
  }
  return power;
}

template <class Span>
Span table_entry(Span table, size_t position, size_t entry) {
  const size_t size = table.size() / (POWER_TABLE_POSITIONS * POWER_TABLE_ENTRIES);
  return table.subspan((position * POWER_TABLE_ENTRIES + entry) * size, size);
}

Bignum power_from_table(Bytes table, const Exponent& exponent, const Modulus& modulus) {
  Bignum power = residue_of_one(modulus);
  for (size_t position = 0; position < exponent.size_in_bits();) {
    if (exponent.bits(position, 1) == 0) {
      ++position;
      continue;
    }
    const size_t entry = exponent.bits(position + 1, TABLE_WINDOW_BITS - 1);
    bignum_modmul(power, power, Bignum(table_entry(table, position, entry)), modulus);
    position += TABLE_WINDOW_BITS;
  }
  return power;
}

bool table_fits(Bytes table, Bytes modulus) {
  return table.size() == bignum_power_table_size(modulus.size());
}

bool exponentiate(MutableBytes result, Bytes base, Bytes table, const Exponent& exponent, Bytes number) {
  const Modulus modulus = bignum_modulus(number);
  if (bignum_is_zero(modulus.number)) return false;
  if (!table.empty() && (!table_fits(table, number) || exponent.size_in_bits() > POWER_TABLE_POSITIONS)) {
    return false;
  }
  const Bignum power = table.empty() ? power_by_sliding_windows(base, exponent, modulus)
                                     : power_from_table(table, exponent, modulus);
  copy_bytes(result, bignum_from_mont(power, modulus).bytes());
  return true;
}

}  // namespace

bool bignum_modexp(MutableBytes result, Bytes base, Bytes exponent, Bytes modulus) {
  return bignum_modexp_table(result, base, {}, exponent, modulus);
}

bool bignum_modexp_masked(MutableBytes result, Bytes base, const MaskedSecret& exponent, Bytes modulus) {
  return bignum_modexp_table_masked(result, base, {}, exponent, modulus);
}

bool bignum_power_table(Bytes base, MutableBytes table, Bytes modulus) {
  const Modulus m = bignum_modulus(modulus);
  if (bignum_is_zero(m.number) || !table_fits(table, modulus)) return false;
  Bignum power = bignum_to_mont(Bignum(base), m);
  if (std::ranges::equal(table_entry(table, 0, 0), power.bytes())) return true;

  for (size_t position = 0; position < POWER_TABLE_POSITIONS; ++position) {
    Bignum entry = power;
    bignum_modsqr(power, power, m);
    // Entries that would reach beyond the exponent's last bit stay empty.
    for (size_t e = 0; e < POWER_TABLE_ENTRIES && position + std::bit_width(e) < POWER_TABLE_POSITIONS; ++e) {
      if (e > 0) bignum_modmul(entry, entry, power, m);
      copy_bytes(table_entry(table, position, e), entry.bytes());
    }
  }
  return true;
}

bool bignum_modexp_table(MutableBytes result, Bytes base, Bytes table, Bytes exponent, Bytes modulus) {
  return exponentiate(result, base, table, {exponent}, modulus);
}

bool bignum_modexp_table_masked(MutableBytes result, Bytes base, Bytes table, const MaskedSecret& exponent,
                                Bytes modulus) {
  return without_residue<BIGNUM_STACK_DEPTH>([&] {
    return exponentiate(result, base, table, {exponent.value->bytes(), exponent.mask_bytes()}, modulus);
  });
}

bool bignum_inverse_mod_q(MutableBytes inverse, Bytes x, Bytes q) {
  Bignum exponent(q);
  bignum_sub_word(exponent, exponent, 2);
  return bignum_modexp(inverse, x, exponent.bytes(), q);
}
