// kcrandom.dll: one random source, the operating system's generator.
#include <windows.h>

#include <ntsecapi.h>

#include "companions/common/plugin.h"
#include "support/kcrandom.h"

namespace {

// Neither has any state, so every caller gets the same two.
KcList all_sources = {.destroy = [](KcList*) {}};
KcContext system_source = {.destroy = [](KcContext*) {}};

}  // namespace

KcStatus kcrandom_register_all(KcList** sources) {
  if (!sources) return KC_E_INVALID_PARAMETER;
  *sources = &all_sources;
  return KC_OK;
}

KcStatus kcrandom_find_mask(KcList* sources, KcContext** source, DWORD kind_mask) {
  if (sources != &all_sources || !source) return KC_E_INVALID_PARAMETER;
  if (!(kind_mask & KC_RANDOM_KIND_UNATTENDED)) return KC_E_NOT_SUPPORTED;
  *source = &system_source;
  return KC_OK;
}

KcStatus kcrandom_type_get(KcContext* source, DWORD* kind) {
  if (source != &system_source || !kind) return KC_E_INVALID_PARAMETER;
  *kind = KC_RANDOM_KIND_UNATTENDED;
  return KC_OK;
}

// Not CryptGenRandom: the platform's default provider could be the very one that is asking.
KcStatus kcrandom(KcContext* source, DWORD count, BYTE* data) {
  if (source != &system_source || !data) return KC_E_INVALID_PARAMETER;
  return RtlGenRandom(data, count) ? KC_OK : KC_E_DEVICE;
}
