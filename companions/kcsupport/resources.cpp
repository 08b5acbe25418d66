// kcsupport.dll's access to a module's string table.
#include <array>

#include "companions/common/text_query.h"
#include "support/kcsupport.h"

KcStatus support_resource_string(HINSTANCE module, UINT id, char* text, DWORD* length) {
  constexpr size_t LONGEST_RESOURCE_STRING = 4097;
  std::array<char, LONGEST_RESOURCE_STRING + 1> loaded;
  if (LoadStringA(module, id, loaded.data(), static_cast<int>(loaded.size())) == 0) return KC_E_NO_VALUE;
  return text_query_answer(loaded.data(), text, length);
}
