#include "companions/kcmedia/settings.h"

#include <array>
#include <stdexcept>

#include "support/registry.h"

namespace {

RegistryKey open_settings() { return registry_open(HKEY_LOCAL_MACHINE, MEDIA_SETTINGS_KEY, KEY_QUERY_VALUE); }

}  // namespace

std::string media_setting_text(const char* name, const char* otherwise) {
  std::array<char, MAX_PATH> text;
  const RegistryKey key = open_settings();
  if (key && registry_get_text(key.get(), name, text)) return text[0] != '\0' ? text.data() : otherwise;
  if (!last_error_is(ERROR_FILE_NOT_FOUND)) throw std::runtime_error(name);
  return otherwise;
}

DWORD media_setting_word(const char* name, DWORD otherwise) {
  DWORD word = 0;
  const RegistryKey key = open_settings();
  return key && registry_get_word(key.get(), name, word) ? word : otherwise;
}
