// Word-by-word arithmetic without carries, by which masks are put on and taken off.
#pragma once

#include "support/bytes.h"

// Each fills the whole words of `out`, which may be `a` or `b`. Neither of those is shorter.
void bignum_words_xor(Bytes a, Bytes b, MutableBytes out);
void bignum_words_add(Bytes a, Bytes b, MutableBytes out);
void bignum_words_sub(Bytes a, Bytes b, MutableBytes out);
