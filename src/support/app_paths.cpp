#include "support/app_paths.h"

#include <array>

#include "support/registry.h"
#include "support/text.h"

namespace {

constexpr char APP_PATHS_KEY[] = R"(Software\Microsoft\Windows\CurrentVersion\App Paths)";
constexpr char DEFAULT_VALUE[] = "";

using KeyPath = std::array<char, 256>;

bool key_path(const char* program, KeyPath& path) {
  return text_format(path, "%s\\%s", APP_PATHS_KEY, program);
}

RegistryKey create_key(const char* program) {
  KeyPath path;
  return key_path(program, path) ? registry_create(HKEY_LOCAL_MACHINE, path.data(), KEY_ALL_ACCESS) : nullptr;
}

}  // namespace

RegistryKey apppath_open_key(const char* program, REGSAM access) {
  KeyPath path;
  return key_path(program, path) ? registry_open(HKEY_LOCAL_MACHINE, path.data(), access) : nullptr;
}

bool apppath_create_key(const char* program) { return create_key(program) != nullptr; }

bool apppath_get_default(const char* program, std::span<char> text) {
  return apppath_get_value(program, DEFAULT_VALUE, text);
}

bool apppath_get_value(const char* program, const char* name, std::span<char> text) {
  const RegistryKey key = apppath_open_key(program, KEY_QUERY_VALUE);
  return key && registry_get_text(key.get(), name, text);
}

bool apppath_set_default(const char* program, const char* text) {
  return apppath_set_value(program, DEFAULT_VALUE, text);
}

bool apppath_set_value(const char* program, const char* name, const char* text) {
  const RegistryKey key = create_key(program);
  return key && registry_set_text(key.get(), name, text);
}

bool apppath_delete_key(const char* program) {
  KeyPath path;
  return key_path(program, path) && registry_delete_key(HKEY_LOCAL_MACHINE, path.data());
}

bool apppath_delete_value(const char* program, const char* name) {
  const RegistryKey key = apppath_open_key(program, KEY_SET_VALUE);
  return key && registry_delete_value(key.get(), name);
}
