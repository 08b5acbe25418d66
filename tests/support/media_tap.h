// media_tap.dll stands between the container code and the real kcmedia.dll, and hands every call to the test.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "support/kc_status.h"

struct MediaCall {
  std::string_view name;  // without "kcmedia_"
  std::array<KcWord, 7> arguments;
  KcStatus (*real)(KcWord, KcWord, KcWord, KcWord, KcWord, KcWord, KcWord);

  KcStatus forward() const { return real ? std::apply(real, arguments) : KC_E_NOT_SUPPORTED; }

  template <class T>
  T* pointer(size_t index) const {
    return reinterpret_cast<T*>(arguments[index]);
  }
};

// The test's answer is the call's result.
using MediaTap = KcStatus (*)(MediaCall& call);

extern "C" void media_tap_install(HMODULE real_library, MediaTap tap);
