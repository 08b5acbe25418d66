#include "core/montgomery.h"

#include <cpuid.h>

struct MontgomeryProducts {
  void (*product)(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus);
  void (*square)(Bignum& out, const Bignum& a, const Modulus& modulus);
};

namespace {

// Three limbs that sums of products are added into, column by column.
struct Accumulator {
  Limb low = 0;
  Limb middle = 0;
  Limb high = 0;

  // Three instructions, one carry chain. Written in C, the carries come back out of the flags into registers
  // and the accumulator goes to memory.
  [[gnu::always_inline]] void add(DoubleLimb product) {
    const auto product_low = static_cast<Limb>(product);
    const auto product_high = static_cast<Limb>(product >> LIMB_BITS);
    asm("add %[product_low], %[low]\n\t"
        "adc %[product_high], %[middle]\n\t"
        "adc $0, %[high]"
        : [low] "+r"(low), [middle] "+r"(middle), [high] "+r"(high)
        : [product_low] "r"(product_low), [product_high] "r"(product_high)
        : "cc");
  }
  [[gnu::always_inline]] void add_product(Limb a, Limb b) { add(DoubleLimb{a} * b); }
  [[gnu::always_inline]] void add(const Accumulator& other) {
    asm("add %[other_low], %[low]\n\t"
        "adc %[other_middle], %[middle]\n\t"
        "adc %[other_high], %[high]"
        : [low] "+r"(low), [middle] "+r"(middle), [high] "+r"(high)
        : [other_low] "r"(other.low), [other_middle] "r"(other.middle), [other_high] "r"(other.high)
        : "cc");
  }
  // Takes the low limb, and moves on to the next column.
  [[gnu::always_inline]] Limb shift() {
    const Limb column = low;
    low = middle;
    middle = high;
    high = 0;
    return column;
  }
};

// Brings t, which is below twice the modulus, below the modulus. No branch tells whether it had to.
template <size_t Limbs>
void reduce_once(Bignum& out, std::span<const Limb, Limbs> t, Limb t_top, const Bignum& modulus) {
  LimbArray<Limbs> result;
  unsigned char borrow = 0;
  for (size_t j = 0; j < Limbs; ++j) {
    borrow = subtract_with_borrow(borrow, t[j], limb_of(modulus, j), result[j]);
  }
  const Limb keep_t = t_top - borrow;  // all ones if t was below the modulus, else zero
  for (size_t j = 0; j < Limbs; ++j) result[j] ^= (result[j] ^ t[j]) & keep_t;
  std::memcpy(out.begin(), result.data(), sizeof result);
}

// Adds the products of x and y whose indices add up to the column, from limb `first` to limb `last` of x.
template <bool Square, size_t Limbs>
[[gnu::always_inline]] inline void add_column(Accumulator& sum, const LimbArray<Limbs>& x,
                                              const LimbArray<Limbs>& y, size_t column, size_t first,
                                              size_t last) {
  if constexpr (Square) {
    // Each product of two different limbs appears twice: it is made once, and the sum of them added twice.
    Accumulator twice;
#pragma GCC unroll 16
    for (size_t j = first; 2 * j < column; ++j) twice.add_product(x[j], x[column - j]);
    sum.add(twice);
    sum.add(twice);
    if (column % 2 == 0) sum.add_product(x[column / 2], x[column / 2]);
  } else {
#pragma GCC unroll 16
    for (size_t j = first; j <= last; ++j) sum.add_product(x[j], y[column - j]);
  }
}

// x * y / R, column by column: each column of the product takes the products of limbs whose indices add up
// to it, of x and y and of the modulus and the multiples chosen for the columns before. In the lower half
// each column then chooses the multiple of the modulus that clears it; the upper half is the result. A square
// makes each product of two different limbs once.
template <size_t Limbs, bool Square>
[[gnu::always_inline]] inline void montgomery_columns(Bignum& out, const Bignum& a, const Bignum& b,
                                                      const Modulus& modulus) {
  const LimbArray<Limbs> x = limbs_of<Limbs>(a);
  const LimbArray<Limbs> y = limbs_of<Limbs>(b);
  const LimbArray<Limbs> m = limbs_of<Limbs>(modulus.number);
  LimbArray<Limbs> multiples;
  LimbArray<Limbs> t;
  Accumulator sum;
#pragma GCC unroll 32
  for (size_t column = 0; column < Limbs; ++column) {
    add_column<Square>(sum, x, y, column, 0, column);
#pragma GCC unroll 16
    for (size_t j = 0; j < column; ++j) sum.add_product(multiples[j], m[column - j]);
    multiples[column] = sum.low * modulus.n0;
    sum.add_product(multiples[column], m[0]);
    sum.shift();
  }
#pragma GCC unroll 32
  for (size_t column = Limbs; column < 2 * Limbs - 1; ++column) {
    add_column<Square>(sum, x, y, column, column - Limbs + 1, Limbs - 1);
#pragma GCC unroll 16
    for (size_t j = column - Limbs + 1; j < Limbs; ++j) sum.add_product(multiples[j], m[column - j]);
    t[column - Limbs] = sum.shift();
  }
  t[Limbs - 1] = sum.shift();
  reduce_once<Limbs>(out, t, sum.low, modulus.number);
}

#ifdef __x86_64__
// x * y / R, row by row: each row adds x's next limb times y, then the multiple of the modulus that clears
// the lowest limb, and moves the sum down a limb. MULX leaves the flags alone, ADCX carries in CF and ADOX in
// OF, so the low and the high halves of a row's products go into the sum in two carry chains side by side.
// A limb's two rows are one asm statement, since the compiler may change the flags between two.
template <size_t Limbs>
void montgomery_rows(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus) {
  // Below twice the modulus between rows; within one, below 2^(64 + 1) times R.
  std::array<Limb, Limbs + 2> t = {};
  for (size_t i = 0; i < Limbs; ++i) {
    Limb low;
    Limb high;
    Limb next_high;
    Limb zero;
    Limb multiplier = limb_of(a, i);  // MULX's other factor is always in RDX
    asm volatile(
        // Adds RDX times the limbs at `factor` to t, and stores the sum `down` bytes lower: 8 moves it down a
        // limb, which drops t[0], since that is then zero. t[limbs + 1] is zero before and after.
        ".macro nv_add_row factor, down\n\t"
        "xor %k[zero], %k[zero]\n\t"  // clears CF and OF
        "mulx (\\factor), %[low], %[high]\n\t"
        "adcx (%[t]), %[low]\n\t"
        ".if \\down == 0\n\t"
        "mov %[low], (%[t])\n\t"
        ".endif\n\t"
        ".set .Lnv_j, 1\n\t"
        ".rept %c[limbs] - 1\n\t"
        "mulx 8 * .Lnv_j(\\factor), %[low], %[next_high]\n\t"
        "adcx 8 * .Lnv_j(%[t]), %[low]\n\t"
        "adox %[high], %[low]\n\t"
        "mov %[low], 8 * .Lnv_j - \\down(%[t])\n\t"
        "mov %[next_high], %[high]\n\t"
        ".set .Lnv_j, .Lnv_j + 1\n\t"
        ".endr\n\t"
        "mov 8 * %c[limbs](%[t]), %[low]\n\t"
        "adcx %[zero], %[low]\n\t"
        "adox %[high], %[low]\n\t"
        "mov %[low], 8 * %c[limbs] - \\down(%[t])\n\t"
        "mov 8 * %c[limbs] + 8(%[t]), %[low]\n\t"
        "adcx %[zero], %[low]\n\t"
        "adox %[zero], %[low]\n\t"
        "mov %[low], 8 * %c[limbs] + 8 - \\down(%[t])\n\t"
        ".if \\down\n\t"
        "mov %[zero], 8 * %c[limbs] + 8(%[t])\n\t"
        ".endif\n\t"
        ".endm\n\t"
        "nv_add_row %[y], 0\n\t"  // t += x[i] * y
        // t = (t + multiple * modulus) / 2^64, for the multiple that clears t[0]
        "mov (%[t]), %[multiplier]\n\t"
        "imul %[n0], %[multiplier]\n\t"
        "nv_add_row %[m], 8\n\t"
        ".purgem nv_add_row"
        : [low] "=&r"(low), [high] "=&r"(high), [next_high] "=&r"(next_high), [zero] "=&r"(zero),
          [multiplier] "+&d"(multiplier)
        : [t] "r"(t.data()), [y] "r"(b.begin()), [m] "r"(modulus.number.begin()), [n0] "r"(modulus.n0),
          [limbs] "i"(Limbs)
        : "cc", "memory");
  }
  reduce_once<Limbs>(out, std::span<const Limb, Limbs>(t.data(), Limbs), t[Limbs], modulus.number);
}

// The passes of the square below, each over a sum s of twice as many limbs as x. The first and the last
// define this GAS macro: it adds RDX times limbs `first` on of `factor` to `sum`, limb j at limb i + j, or
// there stores it if `fresh`. CF and OF carry on. The asm statements name its registers.
#define NV_ADD_PRODUCTS_MACRO                                     \
  ".macro nv_add_products factor, first, count, sum, fresh=0\n\t" \
  ".set .Lnv_j, \\first\n\t"                                      \
  ".rept \\count\n\t"                                             \
  "mulx 8 * .Lnv_j(\\factor), %[low], %[next_high]\n\t"           \
  ".if \\fresh == 0\n\t"                                          \
  "adcx 8 * (.Lnv_i + .Lnv_j)(\\sum), %[low]\n\t"                 \
  ".endif\n\t"                                                    \
  "adox %[high], %[low]\n\t"                                      \
  "mov %[low], 8 * (.Lnv_i + .Lnv_j)(\\sum)\n\t"                  \
  "mov %[next_high], %[high]\n\t"                                 \
  ".set .Lnv_j, .Lnv_j + 1\n\t"                                   \
  ".endr\n\t"                                                     \
  ".endm\n\t"

template <size_t Limbs>
using DoubleLimbs = std::array<Limb, 2 * Limbs>;

// The registers that the macro and the rows around it work in; MULX's other factor is always in RDX.
struct ProductRegisters {
  Limb low;
  Limb high;
  Limb next_high;
  Limb zero;
  Limb multiplier;
};
#define NV_PRODUCT_REGISTERS(R)                                                                           \
  [low] "=&r"((R).low), [high] "=&r"((R).high), [next_high] "=&r"((R).next_high), [zero] "=&r"((R).zero), \
      [multiplier] "=&d"((R).multiplier)

// The products of two different limbs, each once: a row for each limb, of the limbs above it. The first row
// fills limbs 1 to Limbs, and nothing carries out of a row's top, which is new.
template <size_t Limbs>
[[gnu::always_inline]] inline void add_cross_products(DoubleLimbs<Limbs>& s, const Bignum& a) {
  ProductRegisters r;
  asm volatile(NV_ADD_PRODUCTS_MACRO
               ".set .Lnv_i, 0\n\t"
               ".rept %c[limbs] - 1\n\t"
               "mov 8 * .Lnv_i(%[x]), %[multiplier]\n\t"
               "xor %k[zero], %k[zero]\n\t"
               "mulx 8 * .Lnv_i + 8(%[x]), %[low], %[high]\n\t"
               ".if .Lnv_i\n\t"
               "adcx 16 * .Lnv_i + 8(%[s]), %[low]\n\t"
               ".endif\n\t"
               "mov %[low], 16 * .Lnv_i + 8(%[s])\n\t"
               "nv_add_products %[x], (.Lnv_i+2), (%c[limbs]-2-.Lnv_i), %[s], (.Lnv_i == 0)\n\t"
               "adcx %[zero], %[high]\n\t"
               "adox %[zero], %[high]\n\t"
               "mov %[high], 8 * (.Lnv_i + %c[limbs])(%[s])\n\t"
               ".set .Lnv_i, .Lnv_i + 1\n\t"
               ".endr\n\t"
               ".purgem nv_add_products"
               : NV_PRODUCT_REGISTERS(r)
               : [s] "r"(s.data()), [x] "r"(a.begin()), [limbs] "i"(Limbs)
               : "cc", "memory");
}

// Twice the cross products, in CF's chain, and the limbs' squares, in OF's.
template <size_t Limbs>
[[gnu::always_inline]] inline void double_and_add_squares(DoubleLimbs<Limbs>& s, const Bignum& a) {
  Limb low;
  Limb high;
  Limb doubled;
  Limb multiplier;
  asm volatile(
      "xor %k[doubled], %k[doubled]\n\t"
      ".set .Lnv_i, 0\n\t"
      ".rept %c[limbs]\n\t"
      "mov 8 * .Lnv_i(%[x]), %[multiplier]\n\t"
      "mulx %[multiplier], %[low], %[high]\n\t"
      "mov 16 * .Lnv_i(%[s]), %[doubled]\n\t"
      "adcx %[doubled], %[doubled]\n\t"
      "adox %[low], %[doubled]\n\t"
      "mov %[doubled], 16 * .Lnv_i(%[s])\n\t"
      "mov 16 * .Lnv_i + 8(%[s]), %[doubled]\n\t"
      "adcx %[doubled], %[doubled]\n\t"
      "adox %[high], %[doubled]\n\t"
      "mov %[doubled], 16 * .Lnv_i + 8(%[s])\n\t"
      ".set .Lnv_i, .Lnv_i + 1\n\t"
      ".endr"
      : [low] "=&r"(low), [high] "=&r"(high), [doubled] "=&r"(doubled), [multiplier] "=&d"(multiplier)
      : [s] "r"(s.data()), [x] "r"(a.begin()), [limbs] "i"(Limbs)
      : "cc", "memory");
}

// A row for each limb of the lower half, which adds the multiple of the modulus that clears it. The rows
// are alike and go round a loop: unrolled, the square is too long for the processor's cache of decoded
// instructions, and waits on the decoders. Each row's top takes the carry out of the one before, and no
// flag carries from row to row. Returns what carries out of the last.
template <size_t Limbs>
[[gnu::always_inline]] inline Limb reduce_square(DoubleLimbs<Limbs>& s, const Modulus& modulus) {
  ProductRegisters r;
  Limb carry;
  Limb* row;
  Limb rows_left;
  asm volatile(NV_ADD_PRODUCTS_MACRO
               "xor %k[carry], %k[carry]\n\t"
               "mov %[s], %[row]\n\t"
               "mov $%c[limbs], %k[rows_left]\n\t"
               ".set .Lnv_i, 0\n\t"
               "1:\n\t"
               "mov (%[row]), %[multiplier]\n\t"
               "imul %[n0], %[multiplier]\n\t"
               "xor %k[zero], %k[zero]\n\t"
               "mulx (%[m]), %[low], %[high]\n\t"
               "adcx (%[row]), %[low]\n\t"  // zero, and a carry
               "nv_add_products %[m], 1, (%c[limbs]-1), %[row]\n\t"
               "mov 8 * %c[limbs](%[row]), %[low]\n\t"
               "adcx %[carry], %[low]\n\t"
               "adox %[high], %[low]\n\t"
               "mov %[low], 8 * %c[limbs](%[row])\n\t"
               "mov %[zero], %[carry]\n\t"
               "adcx %[zero], %[carry]\n\t"
               "adox %[zero], %[carry]\n\t"
               "lea 8(%[row]), %[row]\n\t"
               "dec %k[rows_left]\n\t"
               "jnz 1b\n\t"
               ".purgem nv_add_products"
               : NV_PRODUCT_REGISTERS(r), [carry] "=&r"(carry), [row] "=&r"(row), [rows_left] "=&r"(rows_left)
               : [s] "r"(s.data()), [m] "r"(modulus.number.begin()), [n0] "r"(modulus.n0), [limbs] "i"(Limbs)
               : "cc", "memory");
  return carry;
}
#undef NV_ADD_PRODUCTS_MACRO
#undef NV_PRODUCT_REGISTERS

// x^2 / R: the cross products, twice them plus the squares, and the reduction, whose upper half is the
// result.
template <size_t Limbs>
void montgomery_square_rows(Bignum& out, const Bignum& a, const Modulus& modulus) {
  DoubleLimbs<Limbs> s;
  s.front() = 0;  // the two limbs that no row of cross products writes
  s.back() = 0;
  add_cross_products<Limbs>(s, a);
  double_and_add_squares<Limbs>(s, a);
  const Limb carry = reduce_square<Limbs>(s, modulus);
  reduce_once<Limbs>(out, std::span<const Limb, Limbs>(s.data() + Limbs, Limbs), carry, modulus.number);
}
#endif

template <size_t Bits>
void portable_product(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus) {
  montgomery_columns<Bits / LIMB_BITS, false>(out, a, b, modulus);
}

template <size_t Bits>
void portable_square(Bignum& out, const Bignum& a, const Modulus& modulus) {
  montgomery_columns<Bits / LIMB_BITS, true>(out, a, a, modulus);
}

#ifdef __x86_64__
template <size_t Bits>
void two_chain_product(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus) {
  montgomery_rows<Bits / LIMB_BITS>(out, a, b, modulus);
}

template <size_t Bits>
void two_chain_square(Bignum& out, const Bignum& a, const Modulus& modulus) {
  montgomery_square_rows<Bits / LIMB_BITS>(out, a, modulus);
}
#endif

template <size_t Bits>
constexpr MontgomeryProducts PORTABLE_PRODUCTS = {portable_product<Bits>, portable_square<Bits>};
#ifdef __x86_64__
template <size_t Bits>
constexpr MontgomeryProducts TWO_CHAIN_PRODUCTS = {two_chain_product<Bits>, two_chain_square<Bits>};
#else
template <size_t Bits>
constexpr MontgomeryProducts TWO_CHAIN_PRODUCTS = PORTABLE_PRODUCTS<Bits>;  // not chosen: no such processor
#endif

// Null for a size that is held as it is.
const MontgomeryProducts* products_for(const Bignum& modulus, ProductCode code) {
  const bool two_chains = code == ProductCode::TWO_CARRY_CHAINS;
  switch (modulus.size() * WORD_BITS) {
    case 256: return &PORTABLE_PRODUCTS<256>;  // four limbs are too few for rows to pay
    case 512: return two_chains ? &TWO_CHAIN_PRODUCTS<512> : &PORTABLE_PRODUCTS<512>;
    case 1024: return two_chains ? &TWO_CHAIN_PRODUCTS<1024> : &PORTABLE_PRODUCTS<1024>;
    default: return nullptr;
  }
}

bool processor_has_two_carry_chains() {
#ifdef __x86_64__
  constexpr unsigned EXTENDED_FEATURES = 7;  // the CPUID leaf, whose first subleaf has these in EBX
  constexpr unsigned BMI2 = 1U << 8;
  constexpr unsigned ADX = 1U << 19;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid_count(EXTENDED_FEATURES, 0, &eax, &ebx, &ecx, &edx) &&
         (ebx & (BMI2 | ADX)) == (BMI2 | ADX);
#else
  return false;
#endif
}

}  // namespace

Limb bignum_mont_n0(Limb m0) {
  if (m0 % 2 == 0) return 0;
  Limb inverse = m0;  // right in its low three bits; each Newton step doubles that
  while (m0 * inverse != 1) inverse *= 2 - m0 * inverse;
  return 0 - inverse;
}

ProductCode bignum_product_code() {
  static const ProductCode best =
      processor_has_two_carry_chains() ? ProductCode::TWO_CARRY_CHAINS : ProductCode::PORTABLE;
  return best;
}

Modulus bignum_modulus(Bytes number, ProductCode code) {
  Modulus modulus = {Bignum(number)};
  modulus.products = products_for(modulus.number, code);
  if (modulus.products) modulus.n0 = bignum_mont_n0(limb_of(modulus.number, 0));
  if (modulus.n0 == 0) modulus.products = nullptr;  // an even number is held as it is
  return modulus;
}

Bignum bignum_to_mont(Words x, const Modulus& modulus) {
  const size_t shift = modulus.n0 != 0 ? modulus.number.size() : 0;
  WideBignum shifted(shift + x.size());
  bignum_copy(MutableWords(shifted).subspan(shift), x);
  Bignum residue(modulus.number.size());
  bignum_divmod({}, residue, shifted, modulus.number);  // declines zero, whose residue is there already
  return residue;
}

Bignum bignum_from_mont(const Bignum& x, const Modulus& modulus) {
  Bignum plain(x.size());
  bignum_set_word(plain, 1);
  bignum_modmul(plain, plain, x, modulus);
  return plain;
}

void bignum_modmul(Bignum& out, const Bignum& a, const Bignum& b, const Modulus& modulus) {
  if (modulus.n0 != 0) {
    modulus.products->product(out, a, b, modulus);
  } else if (!bignum_mulmod(out, a, b, modulus.number)) {
    bignum_zero(out);  // a factor was zero
  }
}

void bignum_modsqr(Bignum& out, const Bignum& a, const Modulus& modulus) {
  if (modulus.n0 != 0) {
    modulus.products->square(out, a, modulus);
  } else {
    bignum_modmul(out, a, a, modulus);
  }
}
