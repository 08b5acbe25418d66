#include "carrier/unique_name.h"

#include <algorithm>

namespace {

// The flags of kcmedia_unique_set_a: bits 0, 1, 4, 5 and 6, with bit 3 to ask and bit 2 to store.
constexpr DWORD UNIQUE_ASK_LENGTH = 0x7B;
constexpr DWORD UNIQUE_STORE = 0x77;

}  // namespace

KcStatus car_unique_name_read(ContainerState& state) {
  if (!state.has_unique_name) return KC_OK;
  DWORD length = 0;
  KcStatus status = kcmedia_unique_get_a(state.reader, &length, nullptr);
  if (status != KC_OK) return status == KC_E_NOT_SUPPORTED ? KC_OK : status;

  HeapText name = car_text_buffer(length);
  if (!name) return KC_E_NO_MEMORY;
  status = kcmedia_unique_get_a(state.reader, &length, name.get());
  if (status == KC_OK) state.unique_name = std::move(name);
  return status;
}

KcStatus car_unique_name_write(ContainerState& state, const Carrier& carrier) {
  if (!state.name) return KC_E_NO_LIBRARY;
  const std::string_view name = state.name.get();
  if (!state.has_unique_name || !state.sets_unique_name) return KC_OK;
  if (state.unique_name && name == state.unique_name.get()) return KC_OK;

  // The carrier may read as many bytes as it asks for.
  DWORD needed = 0;
  kcmedia_unique_set_a(state.reader, &needed, state.name.get(), UNIQUE_ASK_LENGTH);
  HeapText padded = car_text_buffer(std::max<size_t>(needed, name.size()));
  if (!padded) return KC_E_NO_MEMORY;
  name.copy(padded.get(), name.size());

  const KcStatus status = kcmedia_unique_set_a(state.reader, &needed, padded.get(), UNIQUE_STORE);
  if (car_check(carrier, status)) state.unique_name = std::move(padded);
  return status;
}
