// A stand-in for each outside library: a few exports that show which arguments reached them.
#include <cstdint>
#include <initializer_list>

using Word = uintptr_t;

extern "C" {

uint32_t kcmedia_unique_default_clear() { return 77; }

uint32_t kcrandom_level_set(Word first, Word second) { return static_cast<uint32_t>(10 * first + second); }

// The last argument is a pointer, which must arrive whole.
uint32_t supsys_register(Word a, Word b, Word c, Word d, Word e, Word f, Word g, Word h, Word* out) {
  for (const Word word : {a, b, c, d, e, f, g, h}) *out++ = word;
  return 9;
}
}
