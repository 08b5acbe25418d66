#include "tests/support/media_tap.h"

#include "support/kcmedia.h"

namespace {

HMODULE real;
MediaTap installed;

template <class... Arguments>
std::array<KcWord, 7> words(Arguments... arguments) {
  return {(KcWord)arguments...};
}

KcStatus hand_over(const char* name, const std::array<KcWord, 7>& arguments) {
  MediaCall call = {std::string_view(name).substr(sizeof "kcmedia"), arguments};
  extlib_bind(real, name, call.real);
  return installed(call);
}

}  // namespace

void media_tap_install(HMODULE real_library, MediaTap tap) {
  real = real_library;
  installed = tap;
}

#define KC_EXPORT(name, missing, parameters, arguments) \
  KcStatus name parameters { return hand_over(#name, words arguments); }
#include "support/kcmedia.inc"
