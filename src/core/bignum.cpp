#include "core/bignum.h"

#include <algorithm>
#include <limits>

#include "core/residue.h"

namespace {

using DoubleWord = uint64_t;
constexpr Word WORD_MAX = std::numeric_limits<Word>::max();

Word low_word(DoubleWord value) { return static_cast<Word>(value); }
Word high_word(DoubleWord value) { return static_cast<Word>(value >> WORD_BITS); }
DoubleWord join_words(Word high, Word low) { return DoubleWord{high} << WORD_BITS | low; }

Words significant(Words x) { return x.first(bignum_top_word(x) + 1); }

// Long multiplication. make_row(row, j) gives the first factor times word j of the second.
template <class MakeRow>
void sum_rows(MutableWords out, size_t factor_size, MakeRow make_row) {
  bignum_zero(out);
  WideBignum row(factor_size + 1);
  for (size_t j = 0; j + factor_size < out.size(); ++j) {
    make_row(row, j);
    bignum_add(out.subspan(j, row.size()), row);  // its top word was zero, so nothing carries out
  }
}

// The next quotient word from the top words of the partial dividend and the normalised divisor: exact, or
// one too large.
Word estimate_quotient_word(Words part, Words divisor) {
  const size_t n = divisor.size();
  const DoubleWord top = join_words(part[n], part[n - 1]);
  DoubleWord estimate = std::min<DoubleWord>(top / divisor[n - 1], WORD_MAX);
  DoubleWord rest = top - estimate * divisor[n - 1];
  while (rest <= WORD_MAX && estimate * divisor[n - 2] > join_words(low_word(rest), part[n - 2])) {
    --estimate;
    rest += divisor[n - 1];
  }
  return low_word(estimate);
}

// part -= digit * divisor, in one pass; part has a word more than the divisor. Returns the borrow.
Word subtract_multiple(MutableWords part, Words divisor, Word digit) {
  Word carry = 0;
  Word borrow = 0;
  for (size_t i = 0; i < divisor.size(); ++i) {
    const DoubleWord product = DoubleWord{divisor[i]} * digit + carry;
    carry = high_word(product);
    const DoubleWord difference = DoubleWord{part[i]} - low_word(product) - borrow;
    part[i] = low_word(difference);
    borrow = high_word(difference) & 1;
  }
  const DoubleWord top = DoubleWord{part[divisor.size()]} - carry - borrow;
  part[divisor.size()] = low_word(top);
  return high_word(top) & 1;
}

// Knuth's algorithm D, for a divisor of two words or more and a dividend that is no shorter.
void long_division(MutableWords quotient, MutableWords remainder, Words dividend, Words divisor) {
  const size_t n = divisor.size();
  const Word scale = divisor.back() == WORD_MAX ? 1 : low_word(join_words(1, 0) / (divisor.back() + 1));
  WideBignum u(dividend.size() + 1);
  WideBignum v(n + 1);  // its top word stays zero
  bignum_mul_word(u, dividend, scale);
  bignum_mul_word(v, divisor, scale);
  const Words normalised = Words(v).first(n);

  for (size_t j = dividend.size() - n + 1; j-- > 0;) {
    const MutableWords part = MutableWords(u).subspan(j, n + 1);
    Word digit = estimate_quotient_word(part, normalised);
    if (subtract_multiple(part, normalised, digit)) {
      bignum_add(part, v);
      --digit;
    }
    if (!quotient.empty()) quotient[j] = digit;
  }

  if (remainder.empty()) return;
  bignum_zero(remainder);
  bignum_div_word(remainder.first(n), Words(u).first(n), scale);
}

}  // namespace

void bignum_zero(MutableWords x) { std::ranges::fill(x, 0); }

void bignum_copy(MutableWords destination, Words source) {
  std::ranges::copy(source, destination.begin());
  bignum_zero(destination.subspan(source.size()));
}

void bignum_set_word(MutableWords x, Word word) { bignum_copy(x, {&word, 1}); }

bool bignum_is_zero(Words x) { return bignum_top_word(x) < 0; }

int bignum_top_word(Words x) {
  int top = static_cast<int>(x.size()) - 1;
  while (top >= 0 && x[top] == 0) --top;
  return top;
}

int bignum_cmp(Words a, Words b) {
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

Word bignum_add(MutableWords a, Words b) {
  Word carry = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const DoubleWord sum = DoubleWord{a[i]} + b[i] + carry;
    a[i] = low_word(sum);
    carry = high_word(sum);
  }
  return carry;
}

Word bignum_sub(MutableWords out, Words a, Words b) {
  Word borrow = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const DoubleWord difference = DoubleWord{a[i]} - b[i] - borrow;
    out[i] = low_word(difference);
    borrow = high_word(difference) & 1;
  }
  return borrow;
}

Word bignum_sub_inplace(MutableWords a, Words b) { return bignum_sub(a, a, b); }

Word bignum_sub_word(MutableWords out, Words a, Word word) {
  WideBignum subtrahend(out.size());
  bignum_set_word(subtrahend, word);
  return bignum_sub(out, a, subtrahend);
}

void bignum_mul_word(MutableWords out, Words a, Word word) {
  Word carry = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const DoubleWord product = DoubleWord{a[i]} * word + carry;
    out[i] = low_word(product);
    carry = high_word(product);
  }
  out[a.size()] = carry;
}

void bignum_mul_word_diff(MutableWords out, Words a, Word value, Word mask) {
  bignum_mul_word(out, a, opaque(value) - mask);
}

void bignum_mul(MutableWords out, Words a, Words b) {
  sum_rows(out, a.size(), [&](MutableWords row, size_t j) { bignum_mul_word(row, a, b[j]); });
}

void bignum_mul_masked(MutableWords out, Words a, const MaskedSecret& secret) {
  const auto word_of = [](const SecureBuffer* share, size_t j) {
    return share ? load_le32(&share->bytes()[j * sizeof(Word)]) : 0;
  };
  sum_rows(out, a.size(), [&](MutableWords row, size_t j) {
    bignum_mul_word_diff(row, a, word_of(secret.value.get(), j), word_of(secret.mask.get(), j));
  });
}

Word bignum_div_word(MutableWords quotient, Words a, Word divisor) {
  Word remainder = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const DoubleWord part = join_words(remainder, a[i]);
    if (!quotient.empty()) quotient[i] = low_word(part / divisor);
    remainder = low_word(part % divisor);
  }
  return remainder;
}

bool bignum_divmod(MutableWords quotient, MutableWords remainder, Words dividend, Words divisor) {
  bignum_zero(quotient);
  dividend = significant(dividend);
  divisor = significant(divisor);
  if (dividend.empty() || divisor.empty()) return false;

  if (dividend.size() < divisor.size()) {
    if (!remainder.empty()) bignum_copy(remainder, dividend);
  } else if (divisor.size() == 1) {
    const Word rest = bignum_div_word(quotient, dividend, divisor[0]);
    if (!remainder.empty()) bignum_set_word(remainder, rest);
  } else {
    long_division(quotient, remainder, dividend, divisor);
  }
  return true;
}

bool bignum_mulmod(MutableWords out, Words a, Words b, Words modulus) {
  WideBignum product(a.size() + b.size());
  bignum_mul(product, a, b);
  return bignum_divmod({}, out, product, modulus);
}

bool bignum_mulmod_masked(MutableWords out, Words a, const MaskedSecret& secret, Words modulus) {
  WideBignum product(a.size() + secret.size() / sizeof(Word));
  bignum_mul_masked(product, a, secret);
  return bignum_divmod({}, out, product, modulus);
}
