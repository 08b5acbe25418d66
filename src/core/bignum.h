// Unsigned integers of a few fixed sizes: arrays of 32-bit words, the least significant first.
//
// Operands have the length of the result unless a comment says otherwise. Nothing here allocates, and nothing
// wipes its working space: whoever brings a secret runs the whole computation under without_residue.
#pragma once

#include <array>

#include "core/masked_secret.h"

using Word = uint32_t;
using Words = std::span<const Word>;
using MutableWords = std::span<Word>;

constexpr size_t WORD_BITS = 32;
constexpr size_t BIGNUM_MAX_WORDS = 32;
// Enough for the deepest computation with these numbers, a signature without a power table.
constexpr size_t BIGNUM_STACK_DEPTH = 12 * 1024;

// A local number that starts as zero. It converts to Words.
template <size_t Capacity>
class LocalNumber {
 public:
  LocalNumber() = default;
  explicit LocalNumber(size_t size) : size_(size) {
    if (size > Capacity) __builtin_trap();
  }
  // From bytes, the least significant first.
  explicit LocalNumber(Bytes bytes) : LocalNumber((bytes.size() + sizeof(Word) - 1) / sizeof(Word)) {
    copy_bytes(mutable_bytes_of(words_), bytes);
  }

  size_t size() const { return size_; }
  Word* begin() { return words_.data(); }
  Word* end() { return begin() + size_; }
  const Word* begin() const { return words_.data(); }
  const Word* end() const { return begin() + size_; }
  Word& operator[](size_t index) { return words_[index]; }
  Word operator[](size_t index) const { return words_[index]; }
  Bytes bytes() const { return bytes_of(words_).first(size_ * sizeof(Word)); }
  MutableBytes mutable_bytes() { return mutable_bytes_of(words_).first(size_ * sizeof(Word)); }

 private:
  std::array<Word, Capacity> words_ = {};
  size_t size_ = 0;
};

using Bignum = LocalNumber<BIGNUM_MAX_WORDS>;
// A product of two, and a word to spare for the division's normalisation.
using WideBignum = LocalNumber<2 * BIGNUM_MAX_WORDS + 1>;

void bignum_zero(MutableWords x);
// The source may be shorter.
void bignum_copy(MutableWords destination, Words source);
void bignum_set_word(MutableWords x, Word word);

bool bignum_is_zero(Words x);
// The index of the highest word that is not zero, or -1.
int bignum_top_word(Words x);
// 1, 0 or -1 as a is above, equal to or below b.
int bignum_cmp(Words a, Words b);

// These return the carry or the borrow.
Word bignum_add(MutableWords a, Words b);
Word bignum_sub(MutableWords out, Words a, Words b);
Word bignum_sub_inplace(MutableWords a, Words b);
Word bignum_sub_word(MutableWords out, Words a, Word word);

// A product has as many words as its factors together, and overlaps neither.
void bignum_mul_word(MutableWords out, Words a, Word word);
// The factor is value - mask modulo 2^32.
void bignum_mul_word_diff(MutableWords out, Words a, Word value, Word mask);
void bignum_mul(MutableWords out, Words a, Words b);
void bignum_mul_masked(MutableWords out, Words a, const MaskedSecret& secret);

// Returns the remainder. The quotient is as long as a, or empty if it is not wanted.
Word bignum_div_word(MutableWords quotient, Words a, Word divisor);
// The quotient is as long as the dividend and the remainder as the divisor; either may be empty. Fails for a
// divisor of zero and for a dividend of zero, leaving the remainder as it is.
bool bignum_divmod(MutableWords quotient, MutableWords remainder, Words dividend, Words divisor);

// The factors may have any length and value. These fail as the division does, so also for a factor of zero.
bool bignum_mulmod(MutableWords out, Words a, Words b, Words modulus);
bool bignum_mulmod_masked(MutableWords out, Words a, const MaskedSecret& secret, Words modulus);
