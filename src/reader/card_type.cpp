#include "reader/card_type.h"

#include <cstdlib>

void scard_type_free(CardTypeDescriptor* type) { std::free(type); }

KcStatus scard_type_copy(const CardTypeDescriptor* type, CardTypeDescriptor*& copy) {
  if (IsBadReadPtr(type, sizeof *type)) return KC_E_INVALID_PARAMETER;
  copy = static_cast<CardTypeDescriptor*>(std::malloc(sizeof *type));
  if (!copy) return KC_E_NO_MEMORY;
  *copy = *type;
  return KC_OK;
}

Bytes scard_historical_bytes(DWORD historical_offset, DWORD atr_length, const BYTE* atr) {
  if (historical_offset >= atr_length || IsBadReadPtr(atr, atr_length)) return {};
  return Bytes(atr, atr_length).subspan(historical_offset);
}
