// The list of card-type detectors that a context asks about a card.
#pragma once

#include "reader/card_type.h"
#include "support/owned.h"

struct DetectorEntry {
  CardTypeDetector detector;
  HMODULE module;  // the library that provides it; null for the plug-in's own
  DetectorEntry* next;
};

// Puts a detector at the head of the list, unless it is listed already.
KcStatus scard_detector_add(DetectorEntry*& list, CardTypeDetector detector, Library module);
void scard_detectors_free(DetectorEntry*& list);

// Adds the detectors of the smart-card carrier types in the support library's registry. Type NAME has the
// detector name_is in the library that its "DLL" value names; a type that lacks either is passed over.
KcStatus scard_detectors_scan(DetectorEntry*& list);

// Asks the detectors in list order. A card that none of them knows is KC_E_INVALID_MEDIA.
KcStatus scard_identify(ReaderContext& context, const DetectorEntry* list, DWORD historical_offset, Bytes atr,
                        CardTypeDescriptor*& type);
