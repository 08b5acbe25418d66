#include "core/exponentiation.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "core/montgomery.h"
#include "core/word_masks.h"

namespace {

// A sliding window begins and ends with a set bit, so its powers are g, g^3, ..., g^31.
constexpr size_t SLIDING_WINDOW_BITS = 5;
constexpr size_t SLIDING_WINDOW_POWERS = 1 << (SLIDING_WINDOW_BITS - 1);
// Entry e of the power table's position s is g^((1 + 2e) * 2^s): a window of three bits, the lowest set.
constexpr size_t POSITION_WINDOW_BITS = 3;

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

// The odd powers that a base's windows multiply by, in Montgomery form: entry e is g^(2e + 1). Worked out
// for each exponentiation, or read from a power table, where a wider window costs nothing to make.
class OddPowers {
 public:
  OddPowers() = default;
  OddPowers(const Bignum& g, const Modulus& modulus) : window_bits_(SLIDING_WINDOW_BITS) {
    size_t e = 0;
    for_each_odd_power(g, modulus, computed_.size(), [&](const Bignum& power) { computed_[e++] = power; });
  }
  explicit OddPowers(Bytes stored) : window_bits_(POWER_TABLE_WINDOW_BITS), stored_(stored) {}

  size_t window_bits() const { return window_bits_; }

  Bignum entry(size_t e) const {
    if (stored_.empty()) return computed_[e];
    const size_t size = stored_.size() / POWER_TABLE_ODD_POWERS;
    return Bignum(stored_.subspan(e * size, size));
  }

  // Calls visit(g^(2e + 1)) for e from 0 to count - 1.
  template <class Visit>
  static void for_each_odd_power(const Bignum& g, const Modulus& modulus, size_t count, Visit visit) {
    Bignum square = g;
    bignum_modsqr(square, square, modulus);
    Bignum power = g;
    for (size_t e = 0; e < count; ++e) {
      if (e > 0) bignum_modmul(power, power, square, modulus);
      visit(power);
    }
  }

 private:
  size_t window_bits_ = 0;
  std::array<Bignum, SLIDING_WINDOW_POWERS> computed_;
  Bytes stored_;
};

struct Factor {
  Bytes base;
  Exponent exponent;
  Bytes odd_powers = {};  // the base's from a power table, or empty
};

// Where the windows of one exponent end, from its top bit down.
class WindowScan {
 public:
  WindowScan(const Exponent& exponent, size_t window_bits, size_t top)
      : exponent_(exponent), window_bits_(window_bits), top_(top) {
    advance();
  }

  // Whether the chain of squarings, come down to this bit, multiplies by a power, and by which entry.
  bool ends_at(size_t bit) const { return has_window_ && lowest_bit_ == bit; }
  size_t entry() const { return entry_; }

  void advance() {
    while (top_ > 0 && exponent_.bits(top_ - 1, 1) == 0) --top_;
    has_window_ = top_ > 0;
    if (!has_window_) return;
    const size_t width = std::min(top_, window_bits_);
    const size_t window = exponent_.bits(top_ - width, width);
    const auto trailing_zeros = static_cast<size_t>(std::countr_zero(window));
    lowest_bit_ = top_ - width + trailing_zeros;
    top_ = lowest_bit_;
    entry_ = window >> trailing_zeros >> 1;
  }

 private:
  const Exponent& exponent_;
  size_t window_bits_;
  size_t top_;  // the bits below it are still to be scanned
  bool has_window_ = false;
  size_t lowest_bit_ = 0;
  size_t entry_ = 0;
};

// The odd powers of each base. Bases are put in Montgomery's form only where no table has their powers;
// beyond one such base, R^2 is worked out by the division, and each costs a product.
template <size_t Count>
std::array<OddPowers, Count> odd_powers_of(const std::array<Factor, Count>& factors, const Modulus& modulus) {
  const auto computed = std::ranges::count_if(factors, [](const Factor& f) { return f.odd_powers.empty(); });
  std::optional<Bignum> r_squared;
  if (computed > 1) r_squared = bignum_to_mont(residue_of_one(modulus), modulus);

  std::array<OddPowers, Count> powers;
  for (size_t i = 0; i < Count; ++i) {
    if (!factors[i].odd_powers.empty()) {
      powers[i] = OddPowers(factors[i].odd_powers);
      continue;
    }
    const Bignum base(factors[i].base);
    Bignum residue(modulus.number.size());
    if (r_squared && base.size() <= modulus.number.size()) {
      bignum_modmul(residue, base, *r_squared, modulus);  // below R, so its product is below the modulus
    } else {
      residue = bignum_to_mont(base, modulus);
    }
    powers[i] = OddPowers(residue, modulus);
  }
  return powers;
}

enum class Exponents { SECRET, PUBLIC };

// The product of the bases' powers, by one chain of squarings from the top bit of the longest exponent, into
// which each exponent's windows multiply on their own. For secret exponents it squares for every bit, leading
// zeros included; public ones start at their first window.
template <size_t Count>
Bignum power_by_sliding_windows(const std::array<Factor, Count>& factors, const Modulus& modulus,
                                Exponents exponents) {
  size_t top = 0;
  for (const Factor& factor : factors) top = std::max(top, factor.exponent.size_in_bits());
  const std::array<OddPowers, Count> powers = odd_powers_of(factors, modulus);
  std::array<std::optional<WindowScan>, Count> scans;
  for (size_t i = 0; i < Count; ++i) scans[i].emplace(factors[i].exponent, powers[i].window_bits(), top);

  Bignum power = residue_of_one(modulus);
  bool still_one = exponents == Exponents::PUBLIC;  // squares of one are needed only to take the same time
  for (size_t bit = top; bit-- > 0;) {
    if (!still_one) bignum_modsqr(power, power, modulus);
    for (size_t i = 0; i < Count; ++i) {
      WindowScan& scan = *scans[i];
      if (!scan.ends_at(bit)) continue;
      if (still_one) {
        power = powers[i].entry(scan.entry());
        still_one = false;
      } else {
        bignum_modmul(power, power, powers[i].entry(scan.entry()), modulus);
      }
      scan.advance();
    }
  }
  return power;
}

template <class Span>
Span table_entry(Span table, size_t position, size_t entry) {
  const size_t size = table.size() / (POWER_TABLE_POSITIONS * POWER_TABLE_ENTRIES + POWER_TABLE_ODD_POWERS);
  return table.subspan((position * POWER_TABLE_ENTRIES + entry) * size, size);
}

template <class Span>
Span table_odd_powers(Span table) {
  return table.subspan(POWER_TABLE_POSITIONS * POWER_TABLE_ENTRIES * table_entry(table, 0, 0).size());
}

Bignum power_from_table(Bytes table, const Exponent& exponent, const Modulus& modulus) {
  Bignum power = residue_of_one(modulus);
  for (size_t position = 0; position < exponent.size_in_bits();) {
    if (exponent.bits(position, 1) == 0) {
      ++position;
      continue;
    }
    const size_t entry = exponent.bits(position + 1, POSITION_WINDOW_BITS - 1);
    bignum_modmul(power, power, Bignum(table_entry(table, position, entry)), modulus);
    position += POSITION_WINDOW_BITS;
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
  const Bignum power =
      table.empty() ? power_by_sliding_windows(std::array{Factor{base, exponent}}, modulus, Exponents::SECRET)
                    : power_from_table(table, exponent, modulus);
  copy_bytes(result, bignum_from_mont(power, modulus).bytes());
  return true;
}

// The numbers of the inverse modulo q.
constexpr size_t Q_BITS = 256;
constexpr size_t SCALAR_LIMBS = Q_BITS / LIMB_BITS;
using Scalar = LimbArray<SCALAR_LIMBS>;

bool scalar_is_zero(const Scalar& x) {
  return std::ranges::all_of(x, [](Limb limb) { return limb == 0; });
}

bool scalar_is_one(const Scalar& x) {
  return x[0] == 1 && std::all_of(x.begin() + 1, x.end(), [](Limb limb) { return limb == 0; });
}

// These return the carry or the borrow.
unsigned char scalar_add(Scalar& a, const Scalar& b) {
  unsigned char carry = 0;
  for (size_t i = 0; i < a.size(); ++i) carry = add_with_carry(carry, a[i], b[i], a[i]);
  return carry;
}

unsigned char scalar_subtract(Scalar& a, const Scalar& b) {
  unsigned char borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) borrow = subtract_with_borrow(borrow, a[i], b[i], a[i]);
  return borrow;
}

// a := a - b modulo m, for a and b below it.
void scalar_subtract_mod(Scalar& a, const Scalar& b, const Scalar& m) {
  if (scalar_subtract(a, b)) scalar_add(a, m);
}

// Shifts right by a bit; `top` is the bit that comes in.
void scalar_halve(Scalar& x, unsigned char top) {
  for (size_t i = 0; i + 1 < x.size(); ++i) x[i] = x[i] >> 1 | x[i + 1] << (LIMB_BITS - 1);
  x.back() = x.back() >> 1 | Limb{top} << (LIMB_BITS - 1);
}

}  // namespace

bool bignum_modexp(MutableBytes result, Bytes base, Bytes exponent, Bytes modulus) {
  return bignum_modexp_table(result, base, {}, exponent, modulus);
}

bool bignum_modexp_masked(MutableBytes result, Bytes base, const MaskedSecret& exponent, Bytes modulus) {
  return bignum_modexp_table_masked(result, base, {}, exponent, modulus);
}

bool bignum_modexp2(MutableBytes result, Bytes base1, Bytes exponent1, Bytes base2, Bytes exponent2,
                    Bytes modulus) {
  return bignum_modexp2_table(result, base1, {}, exponent1, base2, exponent2, modulus);
}

bool bignum_modexp2_table(MutableBytes result, Bytes base1, Bytes table1, Bytes exponent1, Bytes base2,
                          Bytes exponent2, Bytes modulus) {
  const Modulus m = bignum_modulus(modulus);
  if (bignum_is_zero(m.number) || (!table1.empty() && !table_fits(table1, modulus))) return false;
  const Bytes odd_powers = table1.empty() ? Bytes() : table_odd_powers(table1);
  const Bignum power = power_by_sliding_windows(
      std::array{Factor{base1, {exponent1}, odd_powers}, Factor{base2, {exponent2}}}, m, Exponents::PUBLIC);
  copy_bytes(result, bignum_from_mont(power, m).bytes());
  return true;
}

bool bignum_power_table(Bytes base, MutableBytes table, Bytes modulus) {
  const Modulus m = bignum_modulus(modulus);
  if (bignum_is_zero(m.number) || !table_fits(table, modulus)) return false;
  const Bignum g = bignum_to_mont(Bignum(base), m);
  if (std::ranges::equal(table_entry(table, 0, 0), g.bytes())) return true;

  Bignum power = g;
  for (size_t position = 0; position < POWER_TABLE_POSITIONS; ++position) {
    Bignum entry = power;
    bignum_modsqr(power, power, m);
    // Entries that would reach beyond the exponent's last bit stay empty.
    for (size_t e = 0; e < POWER_TABLE_ENTRIES && position + std::bit_width(e) < POWER_TABLE_POSITIONS; ++e) {
      if (e > 0) bignum_modmul(entry, entry, power, m);
      copy_bytes(table_entry(table, position, e), entry.bytes());
    }
  }
  MutableBytes odd_powers = table_odd_powers(table);
  OddPowers::for_each_odd_power(g, m, POWER_TABLE_ODD_POWERS, [&](const Bignum& odd_power) {
    copy_bytes(odd_powers, odd_power.bytes());
    odd_powers = odd_powers.subspan(odd_power.bytes().size());
  });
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
  if (q.size() != SCALAR_LIMBS * sizeof(Limb) || q[0] % 2 == 0) return false;
  const Bignum modulus(q);
  Bignum reduced(modulus.size());
  if (!bignum_divmod({}, reduced, Bignum(x), modulus) || bignum_is_zero(reduced)) return false;

  // The binary extended Euclid: u and v, from x and q, come down to their common divisor, while a * x = u
  // and b * x = v modulo q hold throughout.
  const Scalar m = limbs_of<SCALAR_LIMBS>(modulus);
  Scalar u = limbs_of<SCALAR_LIMBS>(reduced);
  Scalar v = m;
  Scalar a = {1};
  Scalar b = {};
  const auto halve_while_even = [&m](Scalar& number, Scalar& coefficient) {
    while (number[0] % 2 == 0) {
      scalar_halve(number, 0);
      const Scalar addend = coefficient[0] % 2 == 0 ? Scalar{} : m;  // the sum's half is the half modulo q
      scalar_halve(coefficient, scalar_add(coefficient, addend));
    }
  };
  while (!scalar_is_one(u) && !scalar_is_one(v)) {
    halve_while_even(u, a);
    halve_while_even(v, b);
    Scalar difference = u;
    if (!scalar_subtract(difference, v)) {
      u = difference;
      scalar_subtract_mod(a, b, m);
    } else {
      scalar_subtract(v, u);
      scalar_subtract_mod(b, a, m);
    }
    if (scalar_is_zero(u) || scalar_is_zero(v)) return false;  // a common divisor: q was not prime
  }
  const Scalar& result = scalar_is_one(u) ? a : b;
  copy_bytes(inverse, bytes_of(result));
  return true;
}
