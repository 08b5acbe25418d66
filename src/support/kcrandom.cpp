#include "support/kcrandom.h"

namespace {

struct KcRandomApi {
#define KC_EXPORT KC_CACHE
#include "support/kcrandom.inc"
};

ExtLibBinding<KcRandomApi> binding;

}  // namespace

KcStatus extlib_kcrandom_load() { return binding.load("kcrandom.dll"); }

void extlib_kcrandom_unload(bool free_library) { binding.release(free_library && binding.load_count == 1); }

#define KC_EXPORT KC_FORWARD
#include "support/kcrandom.inc"
