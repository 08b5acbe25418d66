#include "tests/support/scripted_random.h"

#include <algorithm>

#include "companions/common/plugin.h"

namespace {

RandomScript script;
KcList only_list = {.destroy = [](KcList*) {}};
KcContext only_source = {.destroy = [](KcContext*) { InterlockedDecrement(&script.open_sources); }};

}  // namespace

RandomScript* random_script() { return &script; }

KcStatus kcrandom_register_all(KcList** sources) {
  *sources = &only_list;
  return KC_OK;
}

KcStatus kcrandom_find_mask(KcList* /*sources*/, KcContext** source, DWORD /*kind_mask*/) {
  *source = &only_source;
  InterlockedIncrement(&script.open_sources);
  return KC_OK;
}

KcStatus kcrandom_type_get(KcContext* /*source*/, DWORD* kind) {
  *kind = script.kind;
  return KC_OK;
}

KcStatus kcrandom(KcContext* /*source*/, DWORD count, BYTE* data) {
  std::fill_n(data, count, 0);
  return script.on_draw(count);
}
