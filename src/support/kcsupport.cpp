#include "support/kcsupport.h"

namespace {

struct KcSupportApi {
#define KC_EXPORT KC_CACHE
#include "support/kcsupport.inc"
};

ExtLibBinding<KcSupportApi> binding;

}  // namespace

KcStatus extlib_kcsupport_load() { return binding.load("kcsupport.dll"); }

void extlib_kcsupport_unload() { binding.release(true); }

#define KC_EXPORT KC_FORWARD
#include "support/kcsupport.inc"
