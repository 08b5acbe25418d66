#include "support/kcmedia.h"

namespace {

struct KcMediaApi {
#define KC_EXPORT KC_CACHE
#include "support/kcmedia.inc"
};

ExtLibBinding<KcMediaApi> binding;

}  // namespace

KcStatus extlib_kcmedia_load() { return binding.load("kcmedia.dll"); }

void extlib_kcmedia_unload(bool free_library) { binding.release(free_library); }

#define KC_EXPORT KC_FORWARD
#include "support/kcmedia.inc"
