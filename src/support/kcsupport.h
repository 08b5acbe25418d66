// The support library, kcsupport.dll: a registry of its own, resources, and plug-in contexts and lists.
#pragma once

#include "support/outside_library.h"

// A walk over the subsections of a registry section.
struct KcSearch;

// What supsys_function_n, which returns a number and no status, gives when it is missing.
constexpr KcStatus KC_NO_FUNCTION = 0xFFFFFFFF;

KcStatus extlib_kcsupport_load();
void extlib_kcsupport_unload();

#define KC_EXPORT KC_DECLARE
#include "support/kcsupport.inc"

using OwnedKcContext = Owned<KcContext, supsys_context_free>;
