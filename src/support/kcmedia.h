// The carrier library, kcmedia.dll: readers, carrier dialogs, and the files on a carrier.
#pragma once

#include "support/outside_library.h"

struct CarrierProgress;
struct ContainerRequest;

KcStatus extlib_kcmedia_load();
void extlib_kcmedia_unload(bool free_library);

#define KC_EXPORT KC_DECLARE
#include "support/kcmedia.inc"
