// The random-source library, kcrandom.dll.
#pragma once

#include "support/outside_library.h"

// A source that takes effort to draw from, and is asked for no more than is needed.
constexpr DWORD KC_RANDOM_KIND_SCARCE = 1;
// A source that can be drawn from at any time, with nobody attending.
constexpr DWORD KC_RANDOM_KIND_UNATTENDED = 4;
constexpr DWORD KC_RANDOM_ANY_KIND = 0xFFFFFFFF;

KcStatus extlib_kcrandom_load();
// Frees the library only with the last release.
void extlib_kcrandom_unload(bool free_library);

#define KC_EXPORT KC_DECLARE
#include "support/kcrandom.inc"
