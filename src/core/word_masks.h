// Word-by-word arithmetic without carries, by which masks are put on and taken off.
#pragma once

#include "core/residue.h"

// Each fills the whole words of `out`, which may be `a` or `b`. Neither of those is shorter.
void bignum_words_xor(Bytes a, Bytes b, MutableBytes out);
void bignum_words_add(Bytes a, Bytes b, MutableBytes out);
void bignum_words_sub(Bytes a, Bytes b, MutableBytes out);

// The clear word at a byte offset of two shares, for use in a register. An empty mask is zeros.
[[gnu::always_inline]] inline uint32_t unmasked_word(Bytes value, Bytes mask, size_t offset) {
  return opaque(load_le32(&value[offset])) - (mask.empty() ? 0 : load_le32(&mask[offset]));
}
