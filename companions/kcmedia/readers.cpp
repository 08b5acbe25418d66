// The readers that kcmedia.dll knows.
#include "companions/common/plugin.h"
#include "companions/kcmedia/card_reader.h"
#include "companions/kcmedia/disk_readers.h"
#include "support/kcmedia.h"

namespace {

constexpr const MediaReader* READERS[] = {&FOLDER_READER, &STREAM_READER, &CARD_READER};

// It has no state, so every caller gets the same one.
KcList all_readers = {.destroy = [](KcList*) {}};

}  // namespace

std::span<const MediaReader* const> media_readers() { return READERS; }

KcStatus kcmedia_register_all(KcList** readers) {
  if (!readers) return KC_E_INVALID_PARAMETER;
  *readers = &all_readers;
  return KC_OK;
}
