// How the outside libraries hand out a text.
#pragma once

#include <string_view>

#include "support/kc_status.h"
#include "support/text.h"

// Reports the text's length, without the terminator. A buffer, if there is one, has room for *length
// characters and a terminator, and receives as much of the text as that allows.
inline KcStatus text_query_answer(std::string_view text, char* buffer, DWORD* length) {
  if (!length) return KC_E_INVALID_PARAMETER;
  const bool fitted = !buffer || text_copy({buffer, size_t{*length} + 1}, text);
  *length = static_cast<DWORD>(text.size());
  return fitted ? KC_OK : KC_E_INVALID_PARAMETER;
}
