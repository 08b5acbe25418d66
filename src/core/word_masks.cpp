#include "core/word_masks.h"

#include <functional>

namespace {

template <class Operation>
void combine_words(Bytes a, Bytes b, MutableBytes out, Operation operation) {
  if (a.size() < out.size() || b.size() < out.size()) __builtin_trap();
  for (size_t at = 0; at + 4 <= out.size(); at += 4) {
    store_le32(&out[at], operation(load_le32(&a[at]), load_le32(&b[at])));
  }
}

}  // namespace

void bignum_words_xor(Bytes a, Bytes b, MutableBytes out) { combine_words(a, b, out, std::bit_xor()); }
void bignum_words_add(Bytes a, Bytes b, MutableBytes out) { combine_words(a, b, out, std::plus()); }
void bignum_words_sub(Bytes a, Bytes b, MutableBytes out) { combine_words(a, b, out, std::minus()); }
